#include "cv/runtimes/error.hpp"

#include "cv/overload.hpp"

namespace cv::runtimes {

std::string RuntimesError::text() const {
  return std::visit(Overload{
                        [](const Cancelled&) { return std::string("cancelled"); },
                        [](const auto& v) { return v.message; },
                    },
                    variant());
}

std::string RuntimesError::debug() const {
  return std::visit(Overload{
                        [](const Invalid& v) { return "Invalid(" + v.message + ")"; },
                        [](const Unsupported& v) { return "Unsupported(" + v.message + ")"; },
                        [](const Cancelled&) { return std::string("Cancelled"); },
                        [](const Failed& v) {
                          return "Failed(" + v.message + (v.signal ? ", " + *v.signal : std::string()) +
                                 (v.timed_out ? ", timed out" : "") + ")";
                        },
                        [](const Internal& v) { return "Internal(" + v.message + ")"; },
                    },
                    variant());
}

RuntimesError io_error_to_runtimes(const std::error_code& e) { return RuntimesError::Internal{e.message()}; }

}  // namespace cv::runtimes
