/*
 * Checks how failures of the core, sync, ports and runtimes libraries become the CommandError a
 * command answers with, and how that error is written as JSON. The first tests fix the JSON form
 * that command_error_to_rejection gives. The later ones build a library error per table row, pass
 * it through the converter for its library and compare the outcome with an expected CommandError.
 * The tests share no state, so their order does not matter, and a failed EXPECT lets the loop go
 * on, so one run shows each row that differs.
 */
#include "dispatch/command_error.hpp"

#include <gtest/gtest.h>

#include "cv/sync/codes.hpp"
#include "cv/sync/keyring.hpp"
#include "sync/commands.hpp"
#include "sync/sync.hpp"

namespace cv::app {
namespace {

// The expected texts are spelled out by hand instead of being read from the enum's own table, so a
// changed spelling there fails here rather than being compared with itself.
TEST(CommandError, EveryCodeIsWrittenAsItsFixedText) {
  struct Case {
    ErrorCode code;
    // A view is enough because the rows point at string literals, which live as long as the
    // program.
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
  // Both paths to the text are checked for a row: the bare lookup, and the lookup as it ends up
  // inside a rejection.
  for (const auto& c : cases) {
    EXPECT_EQ(code_text(c.code), c.text);
    // The error has no reason, so the object must hold code and message and nothing more. None of
    // the texts needs escaping, so joining the pieces gives the exact JSON: ErrorCode::auth must
    // give {"code":"auth","message":"m"}.
    EXPECT_EQ(command_error_to_rejection(command_error(c.code, "m")),
              R"({"code":")" + std::string(c.text) + R"(","message":"m"})");
  }
  // The loop visits just the rows above, so a code added to the enum's texts would go unchecked.
  // Comparing the two counts makes such an addition fail until it gets a row.
  EXPECT_EQ(std::size(json::EnumTraits<ErrorCode>::texts), std::size(cases));
}

TEST(CommandError, RejectionIsCodeThenMessage) {
  // The input message holds a real quote and a real newline. The expectation is a raw string, so
  // its \" and \n are two characters each, the JSON escapes that the writer must produce.
  EXPECT_EQ(command_error_to_rejection(command_error(ErrorCode::not_found, "no note \"x\"\n")),
            R"({"code":"not_found","message":"no note \"x\"\n"})");
}

// The reason and its values travel together: a reason without values still sends an empty values
// object, while an error without a reason sends neither key. A reader of the JSON can therefore
// rely on values being there whenever reason is.
TEST(CommandError, AReasonFollowsTheMessageWithTheValuesItsSentenceNames) {
  struct Case {
    const char* name;
    CommandError error;
    std::string_view sent;
  };
  // The first row lists "version" before "b" on purpose: sorting the keys would swap them and fail
  // the comparison. Its second value is a lone quote, which shows that values are escaped like the
  // message.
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

// The message and the code are the same kind for each storage failure, internal plus the display
// text. What sets the rows apart is the reason, which the converter picks from the SQLite result
// code and not from the wording.
TEST(CommandError, StorageFailuresAreInternalWithTheirDisplayTextAndWhatTheUserCanDo) {
  struct Case {
    const char* name;
    core::CoreError error;
    CommandError sent;
  };
  // SQLite keeps the primary result code in the low byte and details above it. The read-only row
  // passes 8 | (1 << 8) = 264, whose low byte is 8, so the converter must reduce the code before
  // choosing; comparing 264 directly would fall through to storage_failed. Codes without a special
  // reason, such as 1 and 11, do end at storage_failed, as does the poisoned lock, which has no
  // SQLite code.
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
  // The whole CommandError is compared, so a right message with a wrong reason fails too.
  for (const auto& c : cases) EXPECT_EQ(core_error_to_ipc(c.error), c.sent) << c.name;
}

// Each failure of the sync library as a command answers it, and as the status names it after a
// background pass: the refused inputs as the library makes them, each local storage failure by
// what the user can do about it.
TEST(CommandError, SyncFailuresSendTheirCodeAndReasonAndTheStatusTheSameKind) {
  using S = sync::SyncError;
  using N = notes::NotesError;
  struct Case {
    const char* name;
    S error;
    CommandError sent;
    // Empty where sync_error_kind names no kind for the failure, which must hold for the wrong
    // secret and for the two set-up states.
    std::optional<std::string> status_kind;
  };
  // The kind does not simply repeat the code. Both Network rows answer with the code network, yet
  // the one marked NotTheService has the kind notService. Where an error has a reason the kind
  // equals it, except for the short passphrase, which has a reason and no kind. "seven77" has 7
  // characters, one below the least length of 8. Errors wrapped in Core or Notes are judged by
  // what they hold: Notes around Db 13 gives disk_full, just like Core around Db 13.
  const Case cases[] = {
      {"out of reach", S::Network{"timed out"}, command_error(ErrorCode::network, "network error: timed out"),
       "network"},
      {"a sign-in page answered", S::Network{"HTTP 200 text/html", sync::NetworkFailure::NotTheService},
       command_error(ErrorCode::network, "network error: HTTP 200 text/html"), "notService"},
      {"refused credentials", S::Credentials{"this sync account no longer exists"},
       command_error(ErrorCode::auth, "storage rejected the credentials: this sync account no longer exists"), "auth"},
      {"a failure status of the service", S::Storage{"HTTP 413"},
       command_error(ErrorCode::internal, "storage error: HTTP 413", "sync_service_failed"), "sync_service_failed"},
      {"data that cannot be opened", S::Crypto{"bad salt"},
       command_error(ErrorCode::internal, "bad salt", "sync_crypto_failed"), "sync_crypto_failed"},
      {"a wrong secret", S::WrongSecret{}, command_error(ErrorCode::wrong_secret, "wrong passphrase or recovery key"),
       std::nullopt},
      {"already set up", S::AlreadySetUp{},
       command_error(ErrorCode::already_initialized,
                     "sync is already set up at this location; unlock it with your passphrase instead"),
       std::nullopt},
      {"not set up", S::NotSetUp{},
       command_error(ErrorCode::not_initialized, "sync has not been set up at this location yet"), std::nullopt},
      {"a short passphrase, with its least length", *sync::passphrase_refusal("seven77"),
       command_error(ErrorCode::invalid, "passphrase must be at least 8 characters", "short_passphrase",
                     {{"chars", "8"}}),
       std::nullopt},
      {"a text that is no sync code", sync::parse_sync_code("hello").error(),
       command_error(ErrorCode::invalid, "that is not a Corvantis sync code", "not_a_sync_code"), "not_a_sync_code"},
      {"an input refused without a word", S::Invalid{"refused"}, command_error(ErrorCode::invalid, "refused"),
       std::nullopt},
      {"a full disk under the database", S::Core{core::CoreError::Db{{13, "database or disk is full"}}},
       command_error(ErrorCode::internal, "database error: database or disk is full", "disk_full"), "disk_full"},
      {"a poisoned lock", S::Core{core::CoreError::Poisoned{}},
       command_error(ErrorCode::internal, "database lock poisoned", "storage_failed"), "storage_failed"},
      {"a read-only database", S::Db{{8, "attempt to write a readonly database"}},
       command_error(ErrorCode::internal, "database error: attempt to write a readonly database", "no_permission"),
       "no_permission"},
      {"any other SQLite failure", S::Db{{5, "database is locked"}},
       command_error(ErrorCode::internal, "database error: database is locked", "storage_failed"), "storage_failed"},
      {"the notes store's full disk for a picture", S::Notes{N::DiskFull{}},
       command_error(ErrorCode::internal, "the disk is full: the picture was not saved", "disk_full"), "disk_full"},
      {"the notes store's full database", S::Notes{N::Db{{13, "database or disk is full"}}},
       command_error(ErrorCode::internal, "database error: database or disk is full", "disk_full"), "disk_full"},
      {"the notes store's lock", S::Notes{N::Core{core::CoreError::Poisoned{}}},
       command_error(ErrorCode::internal, "database lock poisoned", "storage_failed"), "storage_failed"},
      {"the notes store's other failures", S::Notes{N::Empty{}},
       command_error(ErrorCode::internal, "note is empty", "storage_failed"), "storage_failed"},
      {"a stored record that does not read", S::Json{json::Error("missing field `ops`", json::Position{1, 20})},
       command_error(ErrorCode::internal, "json error: missing field `ops` at line 1 column 20", "storage_failed"),
       "storage_failed"},
  };
  // One row feeds both functions, so the command's answer and the status kind cannot drift apart
  // unnoticed.
  for (const auto& c : cases) {
    EXPECT_EQ(sync_error_to_ipc(c.error), c.sent) << c.name;
    EXPECT_EQ(sync_error_kind(c.error), c.status_kind) << c.name;
  }
}

// None of these errors is expected to carry a reason; the code and the text are what a caller
// gets.
TEST(CommandError, PortsFailuresKeepTheirTextWithTheirCode) {
  struct Case {
    const char* name;
    ports::PortsError error;
    CommandError sent;
  };
  // The errors that hold a process id must show that id in their text, hence 7 and 1 in the
  // messages. The system error takes its text from the error code's category, with "io error: "
  // put before it.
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

// Unlike storage errors, which gain "database error: ", these texts must pass through as they are,
// since they already name the program or the version concerned.
TEST(CommandError, RuntimesFailuresAreTheirMessageWithoutPrefix) {
  using R = runtimes::RuntimesError;
  struct Case {
    const char* name;
    R error;
    CommandError sent;
  };
  // Failed has three outcomes to tell apart. With its text alone, or with a signal name as second
  // member, it stays failed; with the third member true it becomes timed_out. That is why the row
  // for the limit passes std::nullopt for the signal. Cancelled holds no text here, so its message
  // is the fixed word.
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

// The error's type decides the code and the refusal decides the reason, independently of each
// other. Crossing each refusal with three error types shows that neither influences the other.
TEST(CommandError, RuntimesRefusalsSendTheirWordAndValuesAsTheReason) {
  using R = runtimes::RuntimesError;
  using runtimes::Refusal;
  struct Case {
    Refusal refusal;
    // The word sent as the reason, again written by hand so that the enum's own table is not
    // compared with itself.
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
  // A row runs three times. NotInstalled, for example, must give not_installed under the codes
  // invalid, unsupported and internal in turn.
  for (const auto& c : cases) {
    // Of the three, this is the one built with values, and they must come out unchanged beside the
    // reason.
    EXPECT_EQ(runtimes_error_to_ipc(R::Invalid{"m", c.refusal, {{"version", "1.2"}}}),
              command_error(ErrorCode::invalid, "m", std::string(c.reason), {{"version", "1.2"}}))
        << c.reason;
    // No values are given here, so the expected error has the reason with an empty list.
    EXPECT_EQ(runtimes_error_to_ipc(R::Unsupported{"m", c.refusal}),
              command_error(ErrorCode::unsupported, "m", std::string(c.reason)))
        << c.reason;
    EXPECT_EQ(runtimes_error_to_ipc(R::Internal{"m", c.refusal}),
              command_error(ErrorCode::internal, "m", std::string(c.reason)))
        << c.reason;
  }
  // Keeps the table as long as the enum's texts: a new refusal fails here until a row states its
  // word.
  EXPECT_EQ(std::size(json::EnumTraits<Refusal>::texts), std::size(cases));
}

}  // namespace
}  // namespace cv::app
