#include "cv/runtimes/runner.hpp"

#include <signal.h>
#include <string.h>

#include <array>

#include "cv/process/child.hpp"
#include "cv/process/marked.hpp"
#include "cv/process/signals.hpp"
#include "cv/rt/channel.hpp"
#include "cv/rt/thread.hpp"
#include "cv/runtimes/output_text.hpp"
#include "cv/utf8.hpp"
#include "output_reader.hpp"

namespace cv::runtimes {

namespace {

using Clock = std::chrono::steady_clock;

// The variable that marks what a run started, and how long what carries it
// has to end after SIGTERM.
constexpr std::string_view kLeftoverMark = "CORVANTIS_RUN";
constexpr std::chrono::milliseconds kLeftoverGrace{1000};

// The reader threads of one run and what ends them early: closing the write
// end of `stop` wakes every reader still waiting on a pipe (one a grandchild
// outside the group may hold open). Going out of scope stops and joins them.
struct Readers {
  process::Fd stop_write;
  process::Fd stop_read;
  std::array<rt::Thread, 2> threads;

  // One reader per output pipe of `child`. They hold the only senders, so the
  // channel closes once both have ended.
  cv::expected<void, std::error_code> start(process::Child& child, rt::Sender<Chunk> sender) {
    auto stop = process::make_pipe();
    if (!stop) return cv::unexpected(stop.error());
    stop_read = std::move(stop->read);
    stop_write = std::move(stop->write);
    struct {
      const char* name;
      Stream stream;
      process::Fd pipe;
    } outputs[] = {{"cv-tool-out", Stream::Stdout, child.take_stdout()},
                   {"cv-tool-err", Stream::Stderr, child.take_stderr()}};
    for (std::size_t i = 0; i < threads.size(); ++i) {
      // std::function wants a copyable body; the pipe travels in a shared box.
      auto pipe = std::make_shared<process::Fd>(std::move(outputs[i].pipe));
      auto thread = rt::spawn_named_thread(
          outputs[i].name, [pipe, stream = outputs[i].stream, tx = sender, stop_fd = stop_read.get()]() mutable {
            output_reader(std::move(*pipe), stream, std::move(tx), stop_fd);
          });
      if (!thread) return cv::unexpected(thread.error());
      threads[i] = std::move(*thread);
    }
    return {};
  }

  void stop_and_join() {
    stop_write.reset();
    for (auto& t : threads)
      if (t.joinable()) (void)t.join();
  }
  ~Readers() { stop_and_join(); }
};

// Cuts complete lines off `pending` and hands the non-blank ones on.
void deliver_lines(std::string& pending, const LineCallback& on_line) {
  std::size_t start = 0;
  while (true) {
    const std::size_t brk = pending.find_first_of("\r\n", start);
    if (brk == std::string::npos) break;
    const std::string_view piece(pending.data() + start, brk - start);
    if (!trim(piece).empty() && on_line) on_line(piece);
    start = brk + 1;
  }
  pending.erase(0, start);
}

}  // namespace

ToolCommand tool_command(std::string_view program, std::vector<std::string> args) {
  return {std::string(program), std::move(args), {}};
}

ToolCommand manager_command(const std::filesystem::path& manager, std::vector<std::string> args) {
  return {manager.string(), std::move(args), {}};
}

ToolCommand with_env(ToolCommand command, std::string name, std::string value) {
  command.env.emplace_back(std::move(name), std::move(value));
  return command;
}

void kill_tree(std::uint32_t pid, bool force) { (void)process::signal_group(pid, force ? SIGKILL : SIGTERM); }

void cancel_job(JobControl& control) {
  control.cancel.store(true);
  const std::uint32_t pid = control.pid.load();
  if (pid > 0) kill_tree(pid, false);
}

Result<std::string> run_tool(JobControl& control, const ToolCommand& command, const LineCallback& on_line,
                             const RunPacing& pacing) {
  control.cancel.store(false);
  return detail::run_started(control, command, on_line, pacing);
}

Result<std::string> run_job_command(JobControl& control, const ToolCommand& command, const LineCallback& on_line,
                                    const RunPacing& pacing) {
  if (control.cancel.exchange(false)) return cv::unexpected(RuntimesError::Cancelled{});
  return detail::run_started(control, command, on_line, pacing);
}

Result<std::string> run_tool_stdout(JobControl& control, const ToolCommand& command, const LineCallback& on_line,
                                    const RunPacing& pacing) {
  control.cancel.store(false);
  std::string out;
  detail::RunOutputs outputs;
  outputs.stdout_text = &out;
  auto all = detail::run_started(control, command, on_line, pacing, outputs);
  if (!all) return cv::unexpected(std::move(all.error()));
  return out;
}

Result<std::string> run_until_said(JobControl& control, const ToolCommand& command, std::string_view end,
                                   std::chrono::milliseconds exit_grace, const RunPacing& pacing) {
  control.cancel.store(false);
  std::string out;
  detail::RunOutputs outputs;
  outputs.stdout_bytes = &out;
  outputs.end = end;
  outputs.exit_grace = exit_grace;
  auto all = detail::run_started(control, command, {}, pacing, outputs);
  if (!all) return cv::unexpected(std::move(all.error()));
  return out;
}

Result<std::string> detail::run_started(JobControl& control, const ToolCommand& command, const LineCallback& on_line,
                                        const RunPacing& pacing, const RunOutputs& outputs) {
  process::SpawnRequest request{command.program, command.args, command.env, command.base};
  std::optional<process::ProcessMark> mark;
  if (command.end_leftovers) {
    mark = process::new_process_mark(kLeftoverMark);
    request.env.emplace_back(mark->name, mark->value);
  }
  // Last, so that they win over the command's own pairs of the same name.
  request.env.emplace_back("NO_COLOR", "1");
  request.env.emplace_back("TERM", "dumb");
  auto started = process::spawn(request);
  if (!started)
    return cv::unexpected(
        RuntimesError::Internal{command.program + ": " + started.error().message(), system_cause(started.error())});
  // After the child is reaped (it is declared after this): whatever it left.
  struct EndLeftovers {
    const std::optional<process::ProcessMark>& mark;
    ~EndLeftovers() {
      if (mark) (void)process::end_marked(*mark, kLeftoverGrace);
    }
  } end_leftovers{mark};
  process::Child& child = *started;
  const std::uint32_t pid = child.pid();

  control.pid.store(pid);
  // Also when the line callback throws: the child is then killed and reaped
  // on the way out, after its id has been withdrawn.
  struct Withdraw {
    std::atomic<std::uint32_t>& pid;
    ~Withdraw() { pid.store(0); }
  } withdraw{control.pid};
  if (control.cancel.load()) kill_tree(pid, false);

  auto [sender, receiver] = rt::channel<Chunk>();
  Readers readers;
  auto readers_started = readers.start(child, std::move(sender));
  if (!readers_started) {
    kill_tree(pid, true);
    readers.stop_and_join();
    (void)child.wait_ended();
    control.pid.store(0);
    (void)child.reap();
    return cv::unexpected(io_error_to_runtimes(readers_started.error()));
  }

  const Clock::time_point started_at = Clock::now();
  std::string all;
  std::string pending;
  utf8::Decoder decoders[2];
  std::optional<Clock::time_point> cancel_seen;
  bool timed_out = false;
  bool said_all = false;
  while (true) {
    auto chunk = receiver.recv_timeout(pacing.wait);
    if (chunk) {
      const bool is_stdout = chunk->stream == Stream::Stdout;
      const std::string text = decoders[is_stdout ? 0 : 1].decode(chunk->bytes);
      if (is_stdout && outputs.stdout_text != nullptr) *outputs.stdout_text += text;
      all += text;
      pending += text;
      deliver_lines(pending, on_line);
      if (is_stdout && outputs.stdout_bytes != nullptr) {
        std::string& bytes = *outputs.stdout_bytes;
        // Only the new bytes and the end's length before them can complete it.
        const std::size_t from = bytes.size() > outputs.end.size() ? bytes.size() - outputs.end.size() : 0;
        bytes += chunk->bytes;
        if (!outputs.end.empty()) {
          const std::size_t at = bytes.find(outputs.end, from);
          if (at != std::string::npos) {
            bytes.resize(at + outputs.end.size());
            said_all = true;
            break;
          }
        }
      }
    } else if (chunk.error() == rt::ChannelError::Disconnected) {
      break;
    }
    const Clock::time_point now = Clock::now();
    if (control.limit && now - started_at > *control.limit) {
      kill_tree(pid, true);
      timed_out = true;
      break;
    }
    if (control.cancel.load()) {
      if (!cancel_seen) cancel_seen = now;
      if (now - *cancel_seen > pacing.cancel_grace) {
        kill_tree(pid, true);
        break;
      }
    }
  }
  // A character cut off by the end of its stream (or by the kill).
  for (auto& d : decoders) {
    const std::string rest = d.finish();
    if (&d == &decoders[0] && outputs.stdout_text != nullptr) *outputs.stdout_text += rest;
    all += rest;
    pending += rest;
  }
  if (!trim(pending).empty() && on_line) on_line(trim_end(pending));

  if (said_all) {
    // What is left of its group (background jobs of a start-up file) is not waited for.
    (void)child.wait_ended_for(outputs.exit_grace);
    kill_tree(pid, true);
  }
  const auto ended = child.wait_ended();
  control.pid.store(0);
  readers.stop_and_join();
  if (!ended) return cv::unexpected(io_error_to_runtimes(ended.error()));
  const auto status = child.reap();
  if (!status) return cv::unexpected(io_error_to_runtimes(status.error()));

  if (control.cancel.exchange(false)) return cv::unexpected(RuntimesError::Cancelled{});
  if (said_all) return all;
  if (timed_out) return cv::unexpected(RuntimesError::Failed{command.program + " took too long", std::nullopt, true});
  // Neither our cancel nor our limit: someone else ended it, which its last lines would not tell.
  if (status->signal) {
    const char* abbrev = ::sigabbrev_np(*status->signal);
    const std::string name = abbrev ? "SIG" + std::string(abbrev) : "signal " + std::to_string(*status->signal);
    return cv::unexpected(RuntimesError::Failed{command.program + " was ended from outside (" + name + ")", name});
  }
  if (status->code != 0) return cv::unexpected(RuntimesError::Failed{failure_text(all, 6)});
  return all;
}

}  // namespace cv::runtimes
