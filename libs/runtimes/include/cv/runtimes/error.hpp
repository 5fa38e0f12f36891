// The one error type of the runtimes library and its commands. The display
// text is what the user reads: the message alone, or "cancelled".
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "cv/expected.hpp"
#include "cv/json/record.hpp"
#include "cv/variant_error.hpp"

namespace cv::runtimes {

// Why a request is refused, as a word the pages put into the user's language; the message says
// the same in English for the log.
enum class Refusal {
  NotAVersion,         // {version}
  NotInstalled,        // {version}
  IsDefault,           // the default version is not uninstalled
  JobRunning,          // one version change at a time
  NoManager,           // {name}: no supported manager for the language
  NoInPlaceUpdate,     // {manager} has no update of {version} in place
  NotAFolder,          // {folder}
  ManagerPresent,      // mise is installed already
  ManagerUnsupported,  // mise is not installed on this platform
  ShellUnsupported,    // {shell}: only bash and zsh are set up
  UnsafeLine,          // a path a shell line cannot carry as it stands
  ForeignPathRecord,   // {file} holds more than the one PATH line Corvantis writes
  UnsafePathFolder,    // {file} cannot carry a folder with '$', '\\', '"', ':' or a line break
  // The system's own failures of a file or process, by what the user can do about them.
  NoPermission,  // EACCES, EPERM
  ReadOnly,      // EROFS
  DiskFull,      // ENOSPC, EDQUOT
  FileMissing,   // ENOENT, ENOTDIR
  SystemFailed,  // any other cause: the log has it
};

// The values a refusal's sentence names, by placeholder: {"version", "1..2"}.
using RefusalValues = std::vector<std::pair<std::string, std::string>>;

struct RuntimesErrorCases {
  struct Invalid {  // the request is refused
    std::string message;
    std::optional<Refusal> refusal = std::nullopt;
    RefusalValues values = {};
  };
  struct Unsupported {  // no manager can do it
    std::string message;
    std::optional<Refusal> refusal = std::nullopt;
    RefusalValues values = {};
  };
  struct Cancelled {};
  struct Failed {  // a program ran and failed
    std::string message;
    // Set when a signal from outside ended it ("SIGKILL"), neither our cancel nor our limit.
    std::optional<std::string> signal = std::nullopt;
    // Set when it ran past the time limit it was given.
    bool timed_out = false;
  };
  struct Internal {  // the system failed us: files, processes
    std::string message;
    // Set when what failed is one of our own refusals of a file's content.
    std::optional<Refusal> refusal = std::nullopt;
    RefusalValues values = {};
  };
};

class RuntimesError
    : public RuntimesErrorCases,
      public VariantError<RuntimesErrorCases::Invalid, RuntimesErrorCases::Unsupported, RuntimesErrorCases::Cancelled,
                          RuntimesErrorCases::Failed, RuntimesErrorCases::Internal> {
 public:
  using VariantError::VariantError;

  std::string text() const;
  // The variant's name with its payload, for logs and test failures.
  std::string debug() const;

  friend bool operator==(const RuntimesError& a, const RuntimesError& b) { return a.debug() == b.debug(); }
};

template <class T = void>
using Result = cv::expected<T, RuntimesError>;

// A file or process error of the system, as `Internal` with its text and its cause's word.
RuntimesError io_error_to_runtimes(const std::error_code& e);
// The word of a system error's cause, by what the user can do about it.
Refusal system_cause(const std::error_code& e);

// A refused request's word with the values its sentence names; none for the other failures.
std::optional<std::pair<Refusal, RefusalValues>> refusal_of(const RuntimesError& e);

}  // namespace cv::runtimes

CV_JSON_ENUM(cv::runtimes::Refusal, {cv::runtimes::Refusal::NotAVersion, "not_a_version"},
             {cv::runtimes::Refusal::NotInstalled, "not_installed"}, {cv::runtimes::Refusal::IsDefault, "is_default"},
             {cv::runtimes::Refusal::JobRunning, "job_running"}, {cv::runtimes::Refusal::NoManager, "no_manager"},
             {cv::runtimes::Refusal::NoInPlaceUpdate, "no_in_place_update"},
             {cv::runtimes::Refusal::NotAFolder, "not_a_folder"},
             {cv::runtimes::Refusal::ManagerPresent, "manager_present"},
             {cv::runtimes::Refusal::ManagerUnsupported, "manager_unsupported"},
             {cv::runtimes::Refusal::ShellUnsupported, "shell_unsupported"},
             {cv::runtimes::Refusal::UnsafeLine, "unsafe_line"},
             {cv::runtimes::Refusal::ForeignPathRecord, "foreign_path_record"},
             {cv::runtimes::Refusal::UnsafePathFolder, "unsafe_path_folder"},
             {cv::runtimes::Refusal::NoPermission, "no_permission"}, {cv::runtimes::Refusal::ReadOnly, "read_only"},
             {cv::runtimes::Refusal::DiskFull, "disk_full"}, {cv::runtimes::Refusal::FileMissing, "file_missing"},
             {cv::runtimes::Refusal::SystemFailed, "system_failed"});
