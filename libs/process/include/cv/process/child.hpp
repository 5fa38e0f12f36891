// Child processes of our own: started hidden from the rest of our descriptors,
// in a process group of their own, their two outputs on pipes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cv/expected.hpp"
#include "cv/unique_fd.hpp"

namespace cv::process {

using Fd = cv::UniqueFd;

struct Pipe {
  Fd read;
  Fd write;
};

// A pipe whose two ends no child inherits.
cv::expected<Pipe, std::error_code> make_pipe();

using Environment = std::vector<std::pair<std::string, std::string>>;

struct SpawnRequest {
  // A path (anything with a "/"), or a bare name looked up on our PATH.
  std::string program;
  std::vector<std::string> args;  // after the program name
  // Set over the base environment, in order: a later pair of the same name wins.
  Environment env;
  // The environment the child starts from; none: the one we inherited.
  std::shared_ptr<const Environment> base = nullptr;
};

struct ExitStatus {
  // The exit code, or 128 plus the signal that ended the child.
  int code = 0;
  std::optional<int> signal;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// A started child. It leads a process group of its own (whose id is its
// pid), reads /dev/null, writes to two pipes and holds no other descriptor
// of ours. A child that is dropped unreaped is killed with its group and
// reaped, so no zombie outlives its holder.
class Child {
 public:
  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, 0)), out_(std::move(other.out_)), err_(std::move(other.err_)) {}
  Child& operator=(Child&&) = delete;
  ~Child();

  std::uint32_t pid() const { return pid_; }
  // The read ends of its standard output and standard error.
  Fd take_stdout() { return std::move(out_); }
  Fd take_stderr() { return std::move(err_); }

  // Waits until the child has ended but leaves it unreaped, so its id cannot
  // be given to another process while the caller still holds it.
  cv::expected<void, std::error_code> wait_ended() const;
  // The same for at most `limit`: whether it has ended.
  cv::expected<bool, std::error_code> wait_ended_for(std::chrono::milliseconds limit) const;
  // Waits for the end and collects the status; the id is free after this.
  cv::expected<ExitStatus, std::error_code> reap();

 private:
  friend cv::expected<Child, std::error_code> spawn(const SpawnRequest& request);
  Child(std::uint32_t pid, Fd out, Fd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}

  std::uint32_t pid_ = 0;  // 0 once reaped
  Fd out_;
  Fd err_;
};

cv::expected<Child, std::error_code> spawn(const SpawnRequest& request);

// The file-mode creation mask every child starts with from now on. This
// program keeps a narrow mask for its own files; what it starts (installers,
// version managers) must create files as the user's other programs do. Until
// it is set, children inherit ours.
void set_child_umask(unsigned mask);
// That mask: the user's own; none until it is set (ours is then theirs).
std::optional<unsigned> child_umask();

// Where a bare program name is found on `path` (a PATH value): the first
// absolute entry holding an executable file of that name. Empty and relative
// entries are skipped, so a program is never picked up from whatever folder
// we happen to run in. ENOENT when none holds it, EACCES when only files
// that may not be run were found.
cv::expected<std::string, std::error_code> find_program(std::string_view name, std::string_view path);

}  // namespace cv::process
