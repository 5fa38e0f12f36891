/*
 * Renders a CoreError as a string by visiting its variant with one lambda per alternative: text()
 * gives a readable sentence, debug() a form that names the alternative and its contents. Both pass
 * on the message of a wrapped SQLite or JSON error but not SQLite's numeric code, so is_damage
 * reads that from the error itself.
 */
#include "cv/core/error.hpp"

#include <fmt/format.h>

#include "cv/overload.hpp"

namespace cv::core {

// An alternative added to the variant needs a lambda both here and in debug(), or std::visit does
// not compile.
std::string CoreError::text() const {
  return std::visit(Overload{
                        [](const Db& e) { return fmt::format("database error: {}", e.error.message); },
                        [](const Json& e) { return fmt::format("json error: {}", e.error.text()); },
                        [](const Migration& e) {
                          // Module "notes", version 2 and the message "disk full" give "migration
                          // notes#2 failed: disk full".
                          return fmt::format("migration {}#{} failed: {}", e.module, e.version, e.source.message);
                        },
                        [](const InvalidHlc& e) { return fmt::format("invalid HLC: {}", e.text); },
                        [](const Poisoned&) { return std::string("database lock poisoned"); },
                    },
                    variant());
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
                    variant());
}

}  // namespace cv::core
