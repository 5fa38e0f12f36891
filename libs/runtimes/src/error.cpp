/*
 * Puts a RuntimesError into words and sorts system errors into refusals. text gives the message
 * alone, debug adds the kind and its details, and refusal_of takes out the refusal with its
 * values. io_error_to_runtimes makes an Internal error whose refusal comes from system_cause.
 */
#include "cv/runtimes/error.hpp"

#include <cerrno>

#include "cv/overload.hpp"

namespace cv::runtimes {

std::string RuntimesError::text() const {
  // Cancelled carries no message and gets its own word; the generic case needs a `message` in
  // every other alternative, or this does not compile.
  return std::visit(Overload{
                        [](const Cancelled&) { return std::string("cancelled"); },
                        [](const auto& v) { return v.message; },
                    },
                    variant());
}

namespace {

// ", not_installed version=1.2" after the message of a refusal.
template <class Case>
std::string refusal_debug(const Case& v) {
  if (!v.refusal) return {};
  std::string out = ", " + std::string(json::to_text(*v.refusal));
  for (const auto& [name, value] : v.values) out += " " + name + "=" + value;
  return out;
}

}  // namespace

std::string RuntimesError::debug() const {
  return std::visit(Overload{
                        [](const Invalid& v) { return "Invalid(" + v.message + refusal_debug(v) + ")"; },
                        [](const Unsupported& v) { return "Unsupported(" + v.message + refusal_debug(v) + ")"; },
                        [](const Cancelled&) { return std::string("Cancelled"); },
                        [](const Failed& v) {
                          // Failed has no refusal to show but may have a signal and a time-out,
                          // both added when present: "Failed(m, s, timed out)".
                          return "Failed(" + v.message + (v.signal ? ", " + *v.signal : std::string()) +
                                 (v.timed_out ? ", timed out" : "") + ")";
                        },
                        [](const Internal& v) { return "Internal(" + v.message + refusal_debug(v) + ")"; },
                    },
                    variant());
}

Refusal system_cause(const std::error_code& e) {
  // The numbers below are errno values only in these two categories; in another one an equal
  // number may mean something else.
  if (e.category() != std::generic_category() && e.category() != std::system_category()) return Refusal::SystemFailed;
  switch (e.value()) {
    case EACCES:
    case EPERM: return Refusal::NoPermission;
    case EROFS: return Refusal::ReadOnly;
    case ENOSPC:
    case EDQUOT: return Refusal::DiskFull;
    case ENOENT:
    case ENOTDIR: return Refusal::FileMissing;
    default: return Refusal::SystemFailed;
  }
}

RuntimesError io_error_to_runtimes(const std::error_code& e) {
  return RuntimesError::Internal{e.message(), system_cause(e)};
}

// An error holds one alternative, so the order of the tries does not matter. Cancelled and Failed
// give none, as does an alternative whose refusal is not set.
std::optional<std::pair<Refusal, RefusalValues>> refusal_of(const RuntimesError& e) {
  const auto of = [](const auto* refused) -> std::optional<std::pair<Refusal, RefusalValues>> {
    if (refused == nullptr || !refused->refusal) return std::nullopt;
    return std::pair(*refused->refusal, refused->values);
  };
  if (auto invalid = of(e.get<RuntimesError::Invalid>())) return invalid;
  if (auto internal = of(e.get<RuntimesError::Internal>())) return internal;
  return of(e.get<RuntimesError::Unsupported>());
}

}  // namespace cv::runtimes
