#include "cv/runtimes/error.hpp"

namespace cv::runtimes {

namespace {
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

std::string RuntimesError::text() const {
  return std::visit(Overload{
                        [](const Cancelled&) { return std::string("cancelled"); },
                        [](const auto& v) { return v.message; },
                    },
                    v_);
}

std::string RuntimesError::debug() const {
  return std::visit(Overload{
                        [](const Invalid& v) { return "Invalid(" + v.message + ")"; },
                        [](const Unsupported& v) { return "Unsupported(" + v.message + ")"; },
                        [](const Cancelled&) { return std::string("Cancelled"); },
                        [](const Failed& v) { return "Failed(" + v.message + ")"; },
                        [](const Internal& v) { return "Internal(" + v.message + ")"; },
                    },
                    v_);
}

RuntimesError io_error_to_runtimes(const std::error_code& e) { return RuntimesError::Internal{e.message()}; }

}  // namespace cv::runtimes
