#include "cv/core/error.hpp"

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
  return std::visit(
      Overload{
          [](const Db& e) { return "database error: " + e.error.message; },
          [](const Json& e) { return "json error: " + e.error.text(); },
          [](const Migration& e) {
            return "migration " + std::string(e.module) + "#" + std::to_string(e.version) + " failed: " + e.source.message;
          },
          [](const InvalidHlc& e) { return "invalid HLC: " + e.text; },
          [](const Poisoned&) { return std::string("database lock poisoned"); },
      },
      v_);
}

std::string CoreError::debug() const {
  return std::visit(
      Overload{
          [](const Db& e) { return "Db(" + e.error.message + ")"; },
          [](const Json& e) { return "Json(" + e.error.text() + ")"; },
          [](const Migration& e) {
            return "Migration { module: " + std::string(e.module) + ", version: " + std::to_string(e.version) +
                   ", source: " + e.source.message + " }";
          },
          [](const InvalidHlc& e) { return "InvalidHlc(" + e.text + ")"; },
          [](const Poisoned&) { return std::string("Poisoned"); },
      },
      v_);
}

}  // namespace cv::core
