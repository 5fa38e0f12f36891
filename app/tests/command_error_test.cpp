#include "dispatch/command_error.hpp"

#include <gtest/gtest.h>

namespace cv::app {
namespace {

TEST(CommandError, EveryCodeIsWrittenAsItsFixedText) {
  struct Case {
    ErrorCode code;
    std::string_view text;
  };
  const Case cases[] = {
      {ErrorCode::internal, "internal"},
      {ErrorCode::invalid, "invalid"},
      {ErrorCode::not_found, "not_found"},
      {ErrorCode::missing, "missing"},
      {ErrorCode::hotkey, "hotkey"},
      {ErrorCode::autostart, "autostart"},
      {ErrorCode::unsupported, "unsupported"},
      {ErrorCode::paste_failed, "paste_failed"},
      {ErrorCode::update_failed, "update_failed"},
      {ErrorCode::keyring, "keyring"},
      {ErrorCode::network, "network"},
      {ErrorCode::auth, "auth"},
      {ErrorCode::wrong_secret, "wrong_secret"},
      {ErrorCode::already_initialized, "already_initialized"},
      {ErrorCode::not_initialized, "not_initialized"},
      {ErrorCode::cancelled, "cancelled"},
      {ErrorCode::failed, "failed"},
      {ErrorCode::permission_denied, "permission_denied"},
      {ErrorCode::bad_code, "bad_code"},
      {ErrorCode::timed_out, "timed_out"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_text(c.code), c.text);
    EXPECT_EQ(command_error_to_rejection(command_error(c.code, "m")),
              R"({"code":")" + std::string(c.text) + R"(","message":"m"})");
  }
  EXPECT_EQ(std::size(json::EnumTraits<ErrorCode>::texts), std::size(cases));
}

TEST(CommandError, RejectionIsCodeThenMessage) {
  EXPECT_EQ(command_error_to_rejection(command_error(ErrorCode::not_found, "no note \"x\"\n")),
            R"({"code":"not_found","message":"no note \"x\"\n"})");
}

TEST(CommandError, AReasonFollowsTheMessageWithTheValuesItsSentenceNames) {
  struct Case {
    const char* name;
    CommandError error;
    std::string_view sent;
  };
  const Case cases[] = {
      {"values in their order",
       command_error(ErrorCode::invalid, "m", "not_installed", {{"version", "1.2"}, {"b", "\""}}),
       R"({"code":"invalid","message":"m","reason":"not_installed","values":{"version":"1.2","b":"\""}})"},
      {"a reason without values", command_error(ErrorCode::invalid, "m", "job_running"),
       R"({"code":"invalid","message":"m","reason":"job_running","values":{}})"},
      {"no reason, no keys for it", command_error(ErrorCode::invalid, "m"), R"({"code":"invalid","message":"m"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(command_error_to_rejection(c.error), c.sent) << c.name;
}

TEST(CommandError, StorageFailuresAreInternalWithTheirDisplayTextAndWhatTheUserCanDo) {
  struct Case {
    const char* name;
    core::CoreError error;
    CommandError sent;
  };
  const Case cases[] = {
      {"any other SQLite failure", core::CoreError::Db{{1, "no such table: notes"}},
       command_error(ErrorCode::internal, "database error: no such table: notes", "storage_failed")},
      {"a full disk", core::CoreError::Db{{13, "database or disk is full"}},
       command_error(ErrorCode::internal, "database error: database or disk is full", "disk_full")},
      {"a read-only file, extended code", core::CoreError::Db{{8 | (1 << 8), "attempt to write a readonly database"}},
       command_error(ErrorCode::internal, "database error: attempt to write a readonly database", "no_permission")},
      {"access refused", core::CoreError::Db{{3, "access permission denied"}},
       command_error(ErrorCode::internal, "database error: access permission denied", "no_permission")},
      {"a broken file", core::CoreError::Db{{11, "database disk image is malformed"}},
       command_error(ErrorCode::internal, "database error: database disk image is malformed", "storage_failed")},
      {"not SQLite's", core::CoreError::Poisoned{},
       command_error(ErrorCode::internal, "database lock poisoned", "storage_failed")},
  };
  for (const auto& c : cases) EXPECT_EQ(core_error_to_ipc(c.error), c.sent) << c.name;
}

TEST(CommandError, PortsFailuresKeepTheirTextWithTheirCode) {
  struct Case {
    const char* name;
    ports::PortsError error;
    CommandError sent;
  };
  const Case cases[] = {
      {"a system error", ports::PortsError::Io{std::make_error_code(std::errc::invalid_argument)},
       command_error(ErrorCode::internal, "io error: Invalid argument")},
      {"another user's process", ports::PortsError::PermissionDenied{7},
       command_error(ErrorCode::permission_denied, "permission denied: process 7 belongs to another user")},
      {"an ended process", ports::PortsError::NotFound{7}, command_error(ErrorCode::not_found, "process 7 not found")},
      {"a refused id", ports::PortsError::Refused{1}, command_error(ErrorCode::invalid, "refusing to kill process 1")},
      {"a socket table", ports::PortsError::Other{"Failed to get TCP table"},
       command_error(ErrorCode::internal, "Failed to get TCP table")},
  };
  for (const auto& c : cases) EXPECT_EQ(ports_error_to_ipc(c.error), c.sent) << c.name;
}

TEST(CommandError, RuntimesFailuresAreTheirMessageWithoutPrefix) {
  using R = runtimes::RuntimesError;
  struct Case {
    const char* name;
    R error;
    CommandError sent;
  };
  const Case cases[] = {
      {"a refused version", R::Invalid{"1..2 is not a version"},
       command_error(ErrorCode::invalid, "1..2 is not a version")},
      {"no manager", R::Unsupported{"no manager"}, command_error(ErrorCode::unsupported, "no manager")},
      {"a cancel", R::Cancelled{}, command_error(ErrorCode::cancelled, "cancelled")},
      {"a failed program", R::Failed{"no such version"}, command_error(ErrorCode::failed, "no such version")},
      {"a program past its limit", R::Failed{"sh took too long", std::nullopt, true},
       command_error(ErrorCode::timed_out, "sh took too long")},
      {"a program ended from outside", R::Failed{"sh was ended from outside (SIGKILL)", "SIGKILL"},
       command_error(ErrorCode::failed, "sh was ended from outside (SIGKILL)")},
      {"the system", R::Internal{"sh: Permission denied"}, command_error(ErrorCode::internal, "sh: Permission denied")},
  };
  for (const auto& c : cases) EXPECT_EQ(runtimes_error_to_ipc(c.error), c.sent) << c.name;
}

TEST(CommandError, RuntimesRefusalsSendTheirWordAndValuesAsTheReason) {
  using R = runtimes::RuntimesError;
  using runtimes::Refusal;
  struct Case {
    Refusal refusal;
    std::string_view reason;
  };
  const Case cases[] = {
      {Refusal::NotAVersion, "not_a_version"},
      {Refusal::NotInstalled, "not_installed"},
      {Refusal::IsDefault, "is_default"},
      {Refusal::JobRunning, "job_running"},
      {Refusal::NoManager, "no_manager"},
      {Refusal::NoInPlaceUpdate, "no_in_place_update"},
      {Refusal::NotAFolder, "not_a_folder"},
      {Refusal::ManagerPresent, "manager_present"},
      {Refusal::ManagerUnsupported, "manager_unsupported"},
      {Refusal::ShellUnsupported, "shell_unsupported"},
      {Refusal::UnsafeLine, "unsafe_line"},
      {Refusal::ForeignPathRecord, "foreign_path_record"},
      {Refusal::UnsafePathFolder, "unsafe_path_folder"},
      {Refusal::NoPermission, "no_permission"},
      {Refusal::ReadOnly, "read_only"},
      {Refusal::DiskFull, "disk_full"},
      {Refusal::FileMissing, "file_missing"},
      {Refusal::SystemFailed, "system_failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtimes_error_to_ipc(R::Invalid{"m", c.refusal, {{"version", "1.2"}}}),
              command_error(ErrorCode::invalid, "m", std::string(c.reason), {{"version", "1.2"}}))
        << c.reason;
    EXPECT_EQ(runtimes_error_to_ipc(R::Unsupported{"m", c.refusal}),
              command_error(ErrorCode::unsupported, "m", std::string(c.reason)))
        << c.reason;
    EXPECT_EQ(runtimes_error_to_ipc(R::Internal{"m", c.refusal}),
              command_error(ErrorCode::internal, "m", std::string(c.reason)))
        << c.reason;
  }
  EXPECT_EQ(std::size(json::EnumTraits<Refusal>::texts), std::size(cases));
}

}  // namespace
}  // namespace cv::app
