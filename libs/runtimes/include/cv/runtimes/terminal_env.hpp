// What a new terminal starts with: the whole environment the user's shell
// exports once it has read its start-up files. Reading it runs those files
// with whatever they do besides (an ssh-agent, a greeting, a background
// job), so it is read once and again only when one of them changes, and
// whatever the read started is ended with it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/runtimes/error.hpp"
#include "cv/runtimes/runner.hpp"

namespace cv::runtimes {

// How long the user's shell may take to start up.
inline constexpr std::chrono::milliseconds kTerminalReadLimit{4000};

// The files an interactive `shell_name` ("bash" or "zsh") reads as it starts
// in a new terminal, and those it commonly loads from them: a change of any
// can change what the terminal gets. `zdotdir` is zsh's ZDOTDIR as we have
// it and as the shell ended with it (either may be none).
std::vector<std::filesystem::path> startup_files(std::string_view shell_name, const std::filesystem::path& home,
                                                 const std::vector<std::string>& zdotdirs);

// The variables in the shell's answer: between the line `start` and `end`,
// NUL-ended "NAME=value" entries as `env -0` prints them, in order, a name
// once. An entry without "=" or with an empty name, the shell's "_" and the
// mark of the read itself are left out; without `start`, or without `end`
// after it, nothing is read.
Environment parse_terminal_env(std::string_view output, std::string_view start, std::string_view end);

// Runs `<shell> -i -c`, as a new terminal does, in our environment within
// `limit` and answers what it exports. Refused for a shell other than bash
// and zsh; Failed with the cause otherwise ("bash gave no answer within 4 s",
// "zsh ended before printing its PATH").
Result<Environment> read_terminal_env(const std::filesystem::path& shell_program,
                                      std::chrono::milliseconds limit = kTerminalReadLimit);

// The last read (or its failure), kept while the shell and its start-up
// files stay as they were (the same file, size and modification time each,
// or still missing), so that a visit of the versions tab does not run them
// again: one read per login session unless the user edits one. Safe to
// share between threads; a second caller waits for a read under way.
class TerminalEnvCache {
 public:
  using Reader = std::function<Result<Environment>(const std::filesystem::path& shell_program)>;
  explicit TerminalEnvCache(Reader reader);

  // `zdotdir`: ZDOTDIR as this program has it, none when unset.
  Result<std::shared_ptr<const Environment>> get(const std::filesystem::path& shell_program,
                                                 const std::filesystem::path& home,
                                                 const std::optional<std::string>& zdotdir);
  // The next `get` reads again: for a change that touches no start-up file
  // (a new default of nvm, whose lines in them read its alias).
  void forget();

  // What a file was when the read was made.
  struct Stamp {
    std::filesystem::path path;
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };

 private:
  struct Entry {
    std::vector<Stamp> stamps;
    Result<std::shared_ptr<const Environment>> read;
  };

  Reader reader_;
  std::mutex mutex_;
  std::optional<Entry> last_;
};

}  // namespace cv::runtimes
