/*
 * Finds out which environment a newly opened terminal would have, by starting the user's bash or
 * zsh interactively and letting it print its variables between two markers. read_terminal_env
 * builds and runs that script, and parse_terminal_env cuts the variables out of the output.
 * Starting a shell is slow, so TerminalEnvCache keeps the last outcome and reads again only when
 * the shell, one of the start-up files it watches, or the set of those files has changed, or after
 * forget().
 */
#include "cv/runtimes/terminal_env.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "cv/log.hpp"
#include "cv/process/marked.hpp"
#include "cv/runtimes/state.hpp"

namespace cv::runtimes {

namespace {

// The runner's mark on what the read started; what a terminal gets has none of it.
constexpr std::string_view kRunMarkName = "CORVANTIS_RUN";

// A file that is not there gets a stamp too, with `exists` left unset, so creating it later counts
// as a change.
TerminalEnvCache::Stamp stamp_of(const std::filesystem::path& path) {
  TerminalEnvCache::Stamp stamp;
  stamp.path = path;
  struct stat st {};
  // Through links: dotfile managers link the start-up files to where they keep them.
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  // In nanoseconds, so that two edits within one second that leave the size alone still differ.
  // Widened to 64 bits before the multiplication.
  stamp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

std::vector<TerminalEnvCache::Stamp> stamps_of(const std::vector<std::filesystem::path>& files) {
  std::vector<TerminalEnvCache::Stamp> stamps;
  for (const auto& file : files) stamps.push_back(stamp_of(file));
  return stamps;
}

}  // namespace

// The files need not exist. For zsh the home folder stays in the list beside ZDOTDIR, because a
// .zshenv there may be what sets ZDOTDIR. A name other than "zsh" gets the bash files.
std::vector<std::filesystem::path> startup_files(std::string_view shell_name, const std::filesystem::path& home,
                                                 const std::vector<std::string>& zdotdirs) {
  std::vector<std::filesystem::path> files;
  if (shell_name == "zsh") {
    for (const char* f : {"/etc/zsh/zshenv", "/etc/zshenv", "/etc/zsh/zshrc", "/etc/zshrc"}) files.emplace_back(f);
    std::vector<std::filesystem::path> dirs{home};
    for (const auto& d : zdotdirs)
      if (!d.empty()) dirs.emplace_back(d);
    std::set<std::filesystem::path> seen;
    for (const auto& dir : dirs) {
      if (!seen.insert(dir).second) continue;
      for (const char* f : {".zshenv", ".zshrc"}) files.push_back(dir / f);
    }
  } else {
    for (const char* f : {"/etc/bash.bashrc", "/etc/bashrc"}) files.emplace_back(f);
    for (const char* f : {".bashrc", ".bash_aliases", ".profile", ".bash_profile"}) files.push_back(home / f);
  }
  return files;
}

// Reads NUL-ended NAME=value entries between the markers; A=1 and B=x=y give A with "1" and B with
// "x=y", cut at the first "=". Values may hold line breaks, which is why NUL and not the line ends
// an entry. If either marker is missing the result is empty.
Environment parse_terminal_env(std::string_view output, std::string_view start, std::string_view end) {
  Environment env;
  // The line break belongs to the search: in the script's own text a quote follows the marker, so
  // an echo of it does not match.
  const std::string start_line = std::string(start) + "\n";
  const std::size_t at = output.find(start_line);
  if (at == std::string_view::npos) return env;
  std::string_view body = output.substr(at + start_line.size());
  const std::size_t stop = body.find(end);
  if (stop == std::string_view::npos) return env;
  body = body.substr(0, stop);
  std::set<std::string_view> names;
  while (!body.empty()) {
    const std::size_t nul = body.find('\0');
    // What follows the last NUL is the line break before the end marker.
    if (nul == std::string_view::npos) break;
    const std::string_view entry = body.substr(0, nul);
    body.remove_prefix(nul + 1);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view name = entry.substr(0, eq);
    // The shell sets "_" itself for the command it runs, so it says nothing about the terminal. Of
    // a repeated name the first entry stays.
    if (name == "_" || name == kRunMarkName || !names.insert(name).second) continue;
    env.emplace_back(std::string(name), std::string(entry.substr(eq + 1)));
  }
  return env;
}

Result<Environment> read_terminal_env(const std::filesystem::path& shell_program, std::chrono::milliseconds limit) {
  const std::string name = shell_program.filename().native();
  if (name != "bash" && name != "zsh")
    return cv::unexpected(RuntimesError::Unsupported{"Corvantis reads new terminals only from bash and zsh"});
  // Markers no start-up file can print by chance.
  const std::string token = process::new_process_mark("").value;
  const std::string start = "@@CV-TERMINAL@@" + token;
  const std::string end = "@@CV-TERMINAL-END@@" + token;
  // `builtin` keeps a printf function from the start-up files out of the way.
  std::string script = "builtin printf '%s\\n' '" + start + "'\n";
  // By its path: no alias or function of the start-up files stands in for it.
  script += "if [ -x /usr/bin/env ]; then /usr/bin/env -0; else command env -0; fi\n";
  // The leading line break puts the marker on a line of its own; the parser drops it as the rest
  // after the last NUL.
  script += "builtin printf '\\n%s\\n' '" + end + "'\n";
  // With -i the shell reads .bashrc or .zshrc, as it does in a terminal; -c alone would skip them.
  ToolCommand command = tool_command(shell_program.native(), {"-i", "-c", script});
  command.end_leftovers = true;
  JobControl control;
  control.limit = limit;
  auto output = run_until_said(control, command, end);
  if (!output) {
    // Errors of other kinds pass unchanged. This one is worded anew with the shell's name, and
    // `timed_out` is carried over, as terminal_probe tells "timeout" from "ended" by it.
    const auto* failed = std::get_if<RuntimesError::Failed>(&output.error().variant());
    if (failed == nullptr) return cv::unexpected(std::move(output.error()));
    if (failed->timed_out)
      return cv::unexpected(RuntimesError::Failed{
          name + " gave no answer within " + std::to_string(limit.count() / 1000) + " s", std::nullopt, true});
    return cv::unexpected(RuntimesError::Failed{name + " ended before printing its PATH"});
  }
  // A shell that quits early, say by an `exit` in a start-up file, is an error here and not a
  // half-read environment.
  if (!output->ends_with(end)) return cv::unexpected(RuntimesError::Failed{name + " ended before printing its PATH"});
  return parse_terminal_env(*output, start, end);
}

TerminalEnvCache::TerminalEnvCache(Reader reader) : reader_(std::move(reader)) {}

Result<std::shared_ptr<const Environment>> TerminalEnvCache::get(const std::filesystem::path& shell_program,
                                                                 const std::filesystem::path& home,
                                                                 const std::optional<std::string>& zdotdir) {
  // Held during the read as well, so callers that come meanwhile wait and then find its result
  // instead of starting a shell of their own.
  std::lock_guard lock(mutex_);
  const std::string name = shell_program.filename().native();
  std::vector<std::string> zdotdirs;
  if (zdotdir) zdotdirs.push_back(*zdotdir);
  // The ZDOTDIR the last read ended with says where zsh found its .zshrc.
  if (last_ && last_->read) {
    for (const auto& [var, value] : **last_->read)
      if (var == "ZDOTDIR") zdotdirs.push_back(value);
  }
  // The shell program comes first: a replaced or different shell is a change too, and the resize
  // below relies on its place.
  std::vector<std::filesystem::path> files{shell_program};
  for (auto& f : startup_files(name, home, zdotdirs)) files.push_back(std::move(f));
  // Taken before the read, so that a file edited while the shell starts up differs at the next
  // call.
  auto stamps = stamps_of(files);
  // A failure is kept like a success: with unchanged files the same error comes back without
  // another wait for the limit.
  if (last_ && last_->stamps == stamps) return last_->read;

  auto read = reader_(shell_program);
  Result<std::shared_ptr<const Environment>> kept =
      read ? Result<std::shared_ptr<const Environment>>(std::make_shared<const Environment>(std::move(*read)))
           : cv::unexpected(std::move(read.error()));
  if (kept) {
    // Stamped with the files the shell really read, ZDOTDIR's new place among them.
    for (const auto& [var, value] : **kept) {
      // Say no ZDOTDIR was given and .zshenv set it to /h/z in a first read. The list is built
      // again with /h/z/.zshenv and /h/z/.zshrc; the next call takes /h/z from the kept
      // environment, arrives at the same list, and its stamps match.
      if (var == "ZDOTDIR" && std::find(zdotdirs.begin(), zdotdirs.end(), value) == zdotdirs.end()) {
        zdotdirs.push_back(value);
        files.resize(1);
        for (auto& f : startup_files(name, home, zdotdirs)) files.push_back(std::move(f));
        stamps = stamps_of(files);
      }
    }
  }
  // Once per read: the cards say that it failed, the log says how.
  if (!kept)
    log::warn(kRuntimesLogTarget, "could not read a new terminal's environment",
              {{"shell", shell_program.native()}, {"error", kept.error().text()}});
  last_ = Entry{std::move(stamps), kept};
  return kept;
}

// For changes the stamps cannot show, such as an edit to a file that .zshrc sources.
void TerminalEnvCache::forget() {
  std::lock_guard lock(mutex_);
  last_.reset();
}

}  // namespace cv::runtimes
