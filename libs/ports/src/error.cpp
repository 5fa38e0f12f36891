/*
 * Puts the alternatives of a PortsError into words by visiting its variant with one lambda each.
 * One method gives the sentence to display, the other a short form that keeps the alternative's
 * name.
 */
#include "cv/ports/error.hpp"

#include "cv/overload.hpp"

namespace cv::ports {

std::string PortsError::text() const {
  // There is no catch-all lambda, so a new alternative needs its own here. The deduced return type
  // copies `e.text`, which gives all the lambdas the one result type std::visit needs.
  return std::visit(Overload{
                        [](const Io& e) { return "io error: " + e.error.message(); },
                        [](const PermissionDenied& e) {
                          return "permission denied: process " + std::to_string(e.pid) + " belongs to another user";
                        },
                        [](const NotFound& e) { return "process " + std::to_string(e.pid) + " not found"; },
                        [](const Refused& e) { return "refusing to kill process " + std::to_string(e.pid); },
                        [](const Other& e) { return e.text; },
                    },
                    variant());
}

// Io of an invalid argument gives "Io(Invalid argument)" here and "io error: Invalid argument" in
// text().
std::string PortsError::debug() const {
  return std::visit(Overload{
                        [](const Io& e) { return "Io(" + e.error.message() + ")"; },
                        [](const PermissionDenied& e) { return "PermissionDenied(" + std::to_string(e.pid) + ")"; },
                        [](const NotFound& e) { return "NotFound(" + std::to_string(e.pid) + ")"; },
                        [](const Refused& e) { return "Refused(" + std::to_string(e.pid) + ")"; },
                        [](const Other& e) { return "Other(" + e.text + ")"; },
                    },
                    variant());
}

}  // namespace cv::ports
