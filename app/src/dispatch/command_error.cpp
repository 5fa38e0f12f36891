/*
 * Translates the errors of storage, ports and runtimes into the one command error that pages
 * receive. Each conversion picks a code from the error's kind and keeps its text as the message.
 * Storage errors and refused runtime changes also carry a reason, which decides what is written to
 * the page and whether the error is logged.
 */
#include "dispatch/command_error.hpp"

#include <type_traits>
#include <variant>

#include "cv/json/writer.hpp"
#include "cv/log.hpp"

namespace cv::app {

std::string storage_reason(const core::SqliteError& e) {
  // An extended SQLite code keeps its primary code in the low byte: 1032 is 4 * 256 + 8, so it
  // counts as 8 and gives no_permission.
  switch (e.code & 0xff) {           // the primary code of an extended one
    case 13: return "disk_full";     // SQLITE_FULL
    case 3:                          // SQLITE_PERM
    case 8: return "no_permission";  // SQLITE_READONLY: the file or its folder may not be written
    default: return "storage_failed";
  }
}

// An error that did not come from the database has no SQLite code to read and gets the general
// reason.
std::string storage_reason(const core::CoreError& e) {
  const auto* db = e.get<core::CoreError::Db>();
  return db == nullptr ? "storage_failed" : storage_reason(db->error);
}

// A full disk can arrive as its own kind or as a SQLite code, directly or inside a core error; all
// three routes end in disk_full.
std::string storage_reason(const notes::NotesError& e) {
  using E = notes::NotesError;
  if (e.is<E::DiskFull>()) return "disk_full";
  if (const auto* core = e.get<E::Core>()) return storage_reason(core->error);
  if (const auto* db = e.get<E::Db>()) return storage_reason(db->error);
  return "storage_failed";
}

CommandError core_error_to_ipc(const core::CoreError& e) {
  return command_error(ErrorCode::internal, e.text(), storage_reason(e));
}

// Kinds not named here, including ones added later, become internal without a compile error.
CommandError ports_error_to_ipc(ports::PortsError e) {
  using P = ports::PortsError;
  const ErrorCode code = std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, P::PermissionDenied>) return ErrorCode::permission_denied;
        else if constexpr (std::is_same_v<V, P::NotFound>) return ErrorCode::not_found;
        else if constexpr (std::is_same_v<V, P::Refused>) return ErrorCode::invalid;
        else return ErrorCode::internal;
      },
      e.variant());
  return command_error(code, e.text());
}

CommandError runtimes_error_to_ipc(runtimes::RuntimesError e) {
  using R = runtimes::RuntimesError;
  const ErrorCode code = std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, R::Invalid>) return ErrorCode::invalid;
        else if constexpr (std::is_same_v<V, R::Unsupported>) return ErrorCode::unsupported;
        else if constexpr (std::is_same_v<V, R::Cancelled>) return ErrorCode::cancelled;
        else if constexpr (std::is_same_v<V, R::Failed>) return v.timed_out ? ErrorCode::timed_out : ErrorCode::failed;
        else return ErrorCode::internal;
      },
      e.variant());
  CommandError sent = command_error(code, e.text());
  // Only a refusal sets the reason and its values; the code chosen above stays as it is.
  if (auto refused = runtimes::refusal_of(e)) {
    sent.reason = std::string(json::to_text(refused->first));
    sent.values = std::move(refused->second);
  }
  return sent;
}

json::Text command_error_to_rejection(const CommandError& e) {
  json::Writer w;
  w.begin_object();
  w.key("code");
  w.string(code_text(e.code));
  w.key("message");
  w.string(e.message);
  // Without a reason both members are left out, so any values are dropped. With one, `values` is
  // written even when it is an empty object.
  if (e.reason) {
    w.key("reason");
    w.string(*e.reason);
    w.key("values");
    w.begin_object();
    for (const auto& [name, value] : e.values) {
      w.key(name);
      w.string(value);
    }
    w.end_object();
  }
  w.end_object();
  return w.take_text();
}

// Errors without a reason are not logged here; the message goes in as the detail.
void log_worded_error(const CommandError& e) {
  if (!e.reason) return;
  log::info("corvantis_lib::dispatch", "command failed", {{"reason", *e.reason}, {"detail", e.message}});
}

}  // namespace cv::app
