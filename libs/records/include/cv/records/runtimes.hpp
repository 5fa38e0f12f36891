// Records of the runtimes manager: the language cards of the versions tab,
// version changes and the shell-profile fixes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/json/codec.hpp"

namespace cv::records {

// The program that the PATH finds first.
struct ActiveVersion {
  std::string version;  // empty when the program does not start
  std::string path;
  bool managed = false;
  // The program's own line saying why it does not start, empty when it said
  // nothing; none when it answered its version.
  std::optional<std::string> error = std::nullopt;
  // The status it ended with when it did not start.
  std::optional<int> exit_status = std::nullopt;
};

struct InstalledVersion {
  std::string id;
  std::string version;
  std::string path;
  std::uint64_t bytes = 0;
  bool is_default = false;
  // Added with "mise link": a folder of the user's own that the manager only points to.
  bool linked = false;
};

// Something a card says about how it was read, as a code and what the page
// needs to word it in the user's language; the detail behind it goes to the log.
struct RuntimeNotice {
  // "terminal_unread": the PATH a new terminal gets could not be read from
  // the shell `program`, for `cause`, and the PATH Corvantis started with is
  // shown instead. "no_version": `program` run with `argument` gave no answer
  // within `seconds`, so its version is not known.
  std::string code;
  std::string program;
  // With "terminal_unread": "timeout" (no answer within `seconds`), "ended"
  // (it ended before printing its PATH), "unsupported" (neither bash nor zsh)
  // or "failed" (it could not be run).
  std::optional<std::string> cause = std::nullopt;
  std::optional<std::string> argument = std::nullopt;
  std::optional<std::int64_t> seconds = std::nullopt;

  friend bool operator==(const RuntimeNotice&, const RuntimeNotice&) = default;
};

struct RuntimeIssue {
  std::string kind;  // "not_loaded", "shadowed" or "other"
  std::string expected;
  std::vector<std::string> fix;
};

// One language card of the versions tab.
struct Runtime {
  std::string id;
  std::string name;
  std::optional<std::string> manager;
  std::optional<std::string> manager_version;
  std::optional<ActiveVersion> active;
  std::optional<std::string> default_version;
  std::vector<InstalledVersion> installed;
  std::optional<RuntimeIssue> issue;
  bool free_input = false;
  std::optional<std::string> project_file;
  std::optional<std::string> install_manager;
  bool addable = false;
  // What the card should say about how it was read: a terminal PATH that
  // could not be read, a program that gave no answer.
  std::vector<RuntimeNotice> notices;
  // Whether folders of its manager that Corvantis put on PATH are still
  // listed as its own, so that the change can be undone.
  bool path_added = false;
  // How terminals already open pick up a new default, as the manager is set
  // up in a new terminal: "prompt" (its hook, at their next prompt) or
  // "command" (its shims, from the next command on); none when it cannot tell.
  std::optional<std::string> switches = std::nullopt;
};

struct AvailableVersion {
  std::string id;
  std::string version;
  std::optional<std::string> tag;
  std::string line;
  bool installed = false;
};

struct VersionsList {
  std::vector<AvailableVersion> versions;
  std::int64_t fetched_at = 0;
  bool stale = false;
};

// One proposed upgrade, by version ids and their display texts.
struct VersionChange {
  std::string lang;
  std::string from;
  std::string from_version;
  std::string to;
  std::string to_version;
};

// The version change in progress or the last one.
struct RuntimeJob {
  std::string lang;
  std::string action;  // "install", "uninstall", "set_default", "install_manager" or "upgrade"
  std::string version;
  bool running = false;
  std::optional<float> percent;  // 0 to 100, none until the tool printed one
  std::string line;
  std::optional<std::string> error;
  bool cancelled = false;
  std::int64_t started_at = 0;
  std::optional<std::string> from;  // only for "upgrade"
  // The signal that ended the job's program from outside ("SIGKILL"): neither a cancel nor a failure it reported.
  std::optional<std::string> signal = std::nullopt;
  // The failure's word for the pages ("read_only"), when it has one that names no values; the
  // error then is the English detail.
  std::optional<std::string> reason = std::nullopt;
};

struct ProjectPin {
  std::string file;
  std::optional<std::string> content;
};

struct ShellApplied {
  std::string file;
  std::optional<std::string> backup;
  // True when only sessions started after the next login see the change
  // (no start-up file of the user's shell could carry it).
  bool next_login = false;
  // The program a new terminal still runs when the check after the change
  // found the runtime still shadowed; none when the change took.
  std::optional<std::string> still_runs = std::nullopt;
};

struct ShellFix {
  std::string kind;
  std::string file;
  std::vector<std::string> lines;
  std::vector<std::string> current;
  // The folders of this language's manager among `current`: what its undo takes back.
  std::vector<std::string> own = {};
};

struct AutoApply {
  bool on = false;
  std::string file;
  std::string line;
  std::string script;
  // The shell's name when Corvantis cannot set it up (fish, for one).
  std::optional<std::string> unsupported;
};

}  // namespace cv::records

CV_JSON_RECORD(cv::records::ActiveVersion, field("version", &records::ActiveVersion::version),
               field("path", &records::ActiveVersion::path), field("managed", &records::ActiveVersion::managed),
               field("error", &records::ActiveVersion::error),
               field("exitStatus", &records::ActiveVersion::exit_status));
CV_JSON_RECORD(cv::records::InstalledVersion, field("id", &records::InstalledVersion::id),
               field("version", &records::InstalledVersion::version), field("path", &records::InstalledVersion::path),
               field("bytes", &records::InstalledVersion::bytes),
               field("isDefault", &records::InstalledVersion::is_default),
               field("linked", &records::InstalledVersion::linked));
CV_JSON_RECORD(cv::records::RuntimeNotice, field("code", &records::RuntimeNotice::code),
               field("program", &records::RuntimeNotice::program), field("cause", &records::RuntimeNotice::cause),
               field("argument", &records::RuntimeNotice::argument),
               field("seconds", &records::RuntimeNotice::seconds));
CV_JSON_RECORD(cv::records::RuntimeIssue, field("kind", &records::RuntimeIssue::kind),
               field("expected", &records::RuntimeIssue::expected), field("fix", &records::RuntimeIssue::fix));
CV_JSON_RECORD(cv::records::Runtime, field("id", &records::Runtime::id), field("name", &records::Runtime::name),
               field("manager", &records::Runtime::manager),
               field("managerVersion", &records::Runtime::manager_version), field("active", &records::Runtime::active),
               field("default", &records::Runtime::default_version), field("installed", &records::Runtime::installed),
               field("issue", &records::Runtime::issue), field("freeInput", &records::Runtime::free_input),
               field("projectFile", &records::Runtime::project_file),
               field("installManager", &records::Runtime::install_manager),
               field("addable", &records::Runtime::addable), field("notices", &records::Runtime::notices),
               field("pathAdded", &records::Runtime::path_added), field("switches", &records::Runtime::switches));
CV_JSON_RECORD(cv::records::AvailableVersion, field("id", &records::AvailableVersion::id),
               field("version", &records::AvailableVersion::version), field("tag", &records::AvailableVersion::tag),
               field("line", &records::AvailableVersion::line),
               field("installed", &records::AvailableVersion::installed));
CV_JSON_RECORD(cv::records::VersionsList, field("versions", &records::VersionsList::versions),
               field("fetchedAt", &records::VersionsList::fetched_at), field("stale", &records::VersionsList::stale));
CV_JSON_RECORD(cv::records::VersionChange, field("lang", &records::VersionChange::lang),
               field("from", &records::VersionChange::from),
               field("fromVersion", &records::VersionChange::from_version), field("to", &records::VersionChange::to),
               field("toVersion", &records::VersionChange::to_version));
CV_JSON_RECORD(cv::records::RuntimeJob, field("lang", &records::RuntimeJob::lang),
               field("action", &records::RuntimeJob::action), field("version", &records::RuntimeJob::version),
               field("running", &records::RuntimeJob::running), field("percent", &records::RuntimeJob::percent),
               field("line", &records::RuntimeJob::line), field("error", &records::RuntimeJob::error),
               field("cancelled", &records::RuntimeJob::cancelled),
               field("startedAt", &records::RuntimeJob::started_at), field("from", &records::RuntimeJob::from),
               field("signal", &records::RuntimeJob::signal), field("reason", &records::RuntimeJob::reason));
CV_JSON_RECORD(cv::records::ProjectPin, field("file", &records::ProjectPin::file),
               field("content", &records::ProjectPin::content));
CV_JSON_RECORD(cv::records::ShellApplied, field("file", &records::ShellApplied::file),
               field("backup", &records::ShellApplied::backup), field("nextLogin", &records::ShellApplied::next_login),
               field("stillRuns", &records::ShellApplied::still_runs));
CV_JSON_RECORD(cv::records::ShellFix, field("kind", &records::ShellFix::kind), field("file", &records::ShellFix::file),
               field("lines", &records::ShellFix::lines), field("current", &records::ShellFix::current),
               field("own", &records::ShellFix::own));
CV_JSON_RECORD(cv::records::AutoApply, field("on", &records::AutoApply::on), field("file", &records::AutoApply::file),
               field("line", &records::AutoApply::line), field("script", &records::AutoApply::script),
               field("unsupported", &records::AutoApply::unsupported));
