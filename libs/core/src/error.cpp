#include "cv/core/error.hpp"

#include <fmt/format.h>

namespace cv::core {

namespace {
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Spelled out for clang 14, which does not deduce aggregate templates.
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

std::string CoreError::text() const {
  return std::visit(Overload{
                        [](const Db& e) { return fmt::format("database error: {}", e.error.message); },
                        [](const Json& e) { return fmt::format("json error: {}", e.error.text()); },
                        [](const Migration& e) {
                          return fmt::format("migration {}#{} failed: {}", e.module, e.version, e.source.message);
                        },
                        [](const InvalidHlc& e) { return fmt::format("invalid HLC: {}", e.text); },
                        [](const Poisoned&) { return std::string("database lock poisoned"); },
                    },
                    v_);
}

std::string CoreError::debug() const {
  return std::visit(Overload{
                        [](const Db& e) { return "Db(" + e.error.message + ")"; },
                        [](const Json& e) { return "Json(" + e.error.text() + ")"; },
                        [](const Migration& e) {
                          return "Migration { module: " + std::string(e.module) +
                                 ", version: " + std::to_string(e.version) + ", source: " + e.source.message + " }";
                        },
                        [](const InvalidHlc& e) { return "InvalidHlc(" + e.text + ")"; },
                        [](const Poisoned&) { return std::string("Poisoned"); },
                    },
                    v_);
}

}  // namespace cv::core
