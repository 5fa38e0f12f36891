/*
 * Turns a SyncError into three forms: a sentence for people, a short code for programs, and a
 * debug string that names the alternative. The sentence and the debug string visit the variant
 * with one lambda per alternative, so a new alternative that no lambda accepts does not compile.
 * The code goes by the alternative's position instead, so the table has to follow the variant's
 * order by hand.
 */
#include "cv/sync/error.hpp"

#include <array>

#include "cv/overload.hpp"

namespace cv::sync {

namespace {
// Indexed by the variant's position; the lower layers' failures, which come
// after these, are all internal.
constexpr std::array<std::string_view, 8> kCodes = {
    "network", "auth", "internal", "internal", "wrong_secret", "already_initialized", "not_initialized", "invalid"};
}  // namespace

std::string SyncError::text() const {
  // The visit needs one return type, which is why bare literals are wrapped in std::string. Crypto
  // and Invalid messages pass through without a prefix, since they are written to be read alone,
  // as in "passphrase must be at least ...".
  return std::visit(
      Overload{
          [](const Network& e) { return "network error: " + e.message; },
          [](const Credentials& e) { return "storage rejected the credentials: " + e.message; },
          [](const Storage& e) { return "storage error: " + e.message; },
          [](const Crypto& e) { return e.message; },
          [](const WrongSecret&) { return std::string("wrong passphrase or recovery key"); },
          [](const AlreadySetUp&) {
            return std::string("sync is already set up at this location; unlock it with your passphrase instead");
          },
          [](const NotSetUp&) { return std::string("sync has not been set up at this location yet"); },
          [](const Invalid& e) { return e.message; },
          [](const Core& e) { return e.error.text(); },
          [](const Notes& e) { return e.error.text(); },
          [](const Db& e) { return "database error: " + e.error.message; },
          [](const Json& e) { return "json error: " + e.error.text(); },
      },
      variant());
}

std::string_view SyncError::command_code() const {
  // Index 4 gives "wrong_secret"; index 8 and above give "internal". The view points at a literal,
  // so it outlives the error.
  return variant().index() < kCodes.size() ? kCodes[variant().index()] : std::string_view("internal");
}

// A Network error with the message "timed out" gives "Network(timed out)" here and "network error:
// timed out" from text(). Core is the one wrapped error asked for its own debug form; the other
// wrapped errors give their text or message.
std::string SyncError::debug() const {
  return std::visit(Overload{
                        [](const Network& e) { return "Network(" + e.message + ")"; },
                        [](const Credentials& e) { return "Credentials(" + e.message + ")"; },
                        [](const Storage& e) { return "Storage(" + e.message + ")"; },
                        [](const Crypto& e) { return "Crypto(" + e.message + ")"; },
                        [](const WrongSecret&) { return std::string("WrongSecret"); },
                        [](const AlreadySetUp&) { return std::string("AlreadySetUp"); },
                        [](const NotSetUp&) { return std::string("NotSetUp"); },
                        [](const Invalid& e) { return "Invalid(" + e.message + ")"; },
                        [](const Core& e) { return "Core(" + e.error.debug() + ")"; },
                        [](const Notes& e) { return "Notes(" + e.error.text() + ")"; },
                        [](const Db& e) { return "Db(" + e.error.message + ")"; },
                        [](const Json& e) { return "Json(" + e.error.text() + ")"; },
                    },
                    variant());
}

}  // namespace cv::sync
