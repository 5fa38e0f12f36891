// The error every command answers with: a short fixed code and a message for
// the user, sent to the page as {"code":...,"message":...}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/core/error.hpp"
#include "cv/expected.hpp"
#include "cv/json/codec.hpp"
#include "cv/notes/error.hpp"
#include "cv/ports/error.hpp"
#include "cv/runtimes/error.hpp"

namespace cv::app {

// Every code a command may answer with; the pages match on their texts.
enum class ErrorCode {
  internal,
  invalid,
  not_found,
  missing,
  hotkey,
  autostart,
  unsupported,
  paste_failed,
  update_failed,
  keyring,
  network,
  auth,
  wrong_secret,
  already_initialized,
  not_initialized,
  cancelled,
  failed,
  permission_denied,
  // A sync code that no account has: a typing mistake, or an account deleted since.
  bad_code,
  // A program did not answer within the time it was given: a listing from a server that hangs.
  timed_out,
};

}  // namespace cv::app

CV_JSON_ENUM(cv::app::ErrorCode, {cv::app::ErrorCode::internal, "internal"}, {cv::app::ErrorCode::invalid, "invalid"},
             {cv::app::ErrorCode::not_found, "not_found"}, {cv::app::ErrorCode::missing, "missing"},
             {cv::app::ErrorCode::hotkey, "hotkey"}, {cv::app::ErrorCode::autostart, "autostart"},
             {cv::app::ErrorCode::unsupported, "unsupported"}, {cv::app::ErrorCode::paste_failed, "paste_failed"},
             {cv::app::ErrorCode::update_failed, "update_failed"}, {cv::app::ErrorCode::keyring, "keyring"},
             {cv::app::ErrorCode::network, "network"}, {cv::app::ErrorCode::auth, "auth"},
             {cv::app::ErrorCode::wrong_secret, "wrong_secret"},
             {cv::app::ErrorCode::already_initialized, "already_initialized"},
             {cv::app::ErrorCode::not_initialized, "not_initialized"}, {cv::app::ErrorCode::cancelled, "cancelled"},
             {cv::app::ErrorCode::failed, "failed"}, {cv::app::ErrorCode::permission_denied, "permission_denied"},
             {cv::app::ErrorCode::bad_code, "bad_code"}, {cv::app::ErrorCode::timed_out, "timed_out"});

namespace cv::app {

// The code's text as the page sees it ("not_found").
constexpr std::string_view code_text(ErrorCode code) { return json::to_text(code); }

// The values a reason's sentence names, by placeholder: {"version", "1..2"}.
using ReasonValues = std::vector<std::pair<std::string, std::string>>;

struct CommandError {
  ErrorCode code;
  std::string message;
  // Set for a failure the pages word in the user's language: what went wrong as a word
  // ("not_installed") with the values the sentence names. The message is then the English
  // detail, which goes to the log.
  std::optional<std::string> reason = std::nullopt;
  ReasonValues values = {};
  friend bool operator==(const CommandError&, const CommandError&) = default;
};

template <class T = void>
using CommandResult = cv::expected<T, CommandError>;

inline CommandError command_error(ErrorCode code, std::string message) { return {code, std::move(message)}; }
inline cv::unexpected<CommandError> fail_with(ErrorCode code, std::string message) {
  return cv::unexpected(command_error(code, std::move(message)));
}
inline CommandError command_error(ErrorCode code, std::string message, std::string reason, ReasonValues values = {}) {
  return {code, std::move(message), std::move(reason), std::move(values)};
}

// What the user can do about a failure of the database, as a reason the pages word: "disk_full",
// "no_permission" (SQLite may not write the file or its folder) or "storage_failed".
std::string storage_reason(const core::SqliteError& e);
std::string storage_reason(const core::CoreError& e);
// The same of a notes store failure that is no refusal: "disk_full" for a picture the disk had
// no room for, else its database's word.
std::string storage_reason(const notes::NotesError& e);

// Storage failures reach the user as "internal" with their display text and their storage_reason.
CommandError core_error_to_ipc(const core::CoreError& e);

// The ports module's failures with their display text: "permission_denied",
// "not_found", "invalid" for a refused id, "internal" for the rest.
CommandError ports_error_to_ipc(ports::PortsError e);

// The runtimes library's failures with their display text and their
// variant's code ("invalid", "unsupported", "cancelled", "failed", "internal"),
// a refusal with its word and values as the reason.
CommandError runtimes_error_to_ipc(runtimes::RuntimesError e);

// What a page's promise is rejected with: the object {"code":...,"message":...}, followed by
// "reason" and "values" (an object of texts) when the error has a reason.
json::Text command_error_to_rejection(const CommandError& e);

// The log's record of an error the page words from its reason, so the detail is kept.
void log_worded_error(const CommandError& e);

}  // namespace cv::app
