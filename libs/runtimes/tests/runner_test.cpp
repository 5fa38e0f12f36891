/*
 * Starts real child processes, mostly small sh scripts, and checks the answer, the lines handed to
 * the callback, the error on failure and the state left in JobControl. The run_sh helpers gather
 * these into an Outcome, and running_members looks through /proc for processes that outlived a
 * run. Cancel tests mostly act from inside the line callback, after the script has printed a word,
 * so the child is known to be up by then. Time bounds are part of several checks: a lower one
 * proves a wait took place, an upper one that the script's long sleep was cut short.
 */
#include "cv/runtimes/runner.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace cv::runtimes {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The answer holds the complete output or the error, while lines holds what the callback saw.
// Lines are kept even when the run fails, so a test can check both.
struct Outcome {
  Result<std::string> answer;
  std::vector<std::string> lines;
  Clock::duration took;
};

// Runs `script` with sh; `on_line` also sees each line with the control.
Outcome run_sh(JobControl& control, const std::string& script, RunPacing pacing = {},
               std::function<void(std::string_view, JobControl&)> on_line = {}) {
  // Result needs a value to start with; the empty string is replaced as soon as run_tool returns.
  Outcome r{std::string(), {}, {}};
  const auto start = Clock::now();
  // The line is stored before on_line is called, so a callback that cancels the job does not lose
  // the line that triggered it. The text is copied because a string_view owns nothing.
  r.answer = run_tool(
      control, tool_command("sh", {"-c", script}),
      [&](std::string_view line) {
        r.lines.emplace_back(line);
        if (on_line) on_line(line, control);
      },
      pacing);
  r.took = Clock::now() - start;
  return r;
}

// For scripts that need no cancel, limit or look at the control afterwards; each call gets a fresh
// one.
Outcome run_sh(const std::string& script) {
  JobControl control;
  return run_sh(control, script);
}

// Members of the process group `leader` led that still run (ended but
// unreaped ones do not count: whoever adopted them may be slow to reap).
std::vector<int> running_members(std::uint32_t leader) {
  std::vector<int> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    // Process folders in /proc are named by their id in digits; entries such as meminfo are passed
    // over.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream in("/proc/" + name + "/stat");
    std::string line;
    // A process may end between the directory listing and this read, in which case it is simply
    // skipped.
    if (!std::getline(in, line)) continue;
    // The second field of stat is the program's name in parentheses, and that name may itself hold
    // spaces or a ')'. Searching from the end finds the true close: in "12 (a) b) S 1 12" the
    // fields after it are S, 1 and 12.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state, ppid, pgrp;
    fields >> state >> ppid >> pgrp;
    // State Z is a process that has ended but has not been reaped. The group id is compared as
    // text, which spares parsing it.
    if (state != "Z" && pgrp == std::to_string(leader)) out.push_back(std::stoi(name));
  }
  ::closedir(proc);
  return out;
}

TEST(Runner, LinesEndAtCrOrLfAndBlankOnesStayInTheAnswerOnly) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> lines;
    std::string answer;
  };
  // The doubled backslashes reach sh, whose printf turns them into control characters, and %%
  // prints one percent sign. The answer column repeats the output byte for byte; trimming and
  // dropping of blanks shows in the lines column alone.
  const Case cases[] = {
      {"CR LF is one line break", "printf 'a\\r\\nb'", {"a", "b"}, "a\r\nb"},
      {"a bare CR redraws a progress line",
       "printf '10%%\\r20%%\\r30%%\\r\\n'",
       {"10%", "20%", "30%"},
       "10%\r20%\r30%\r\n"},
      {"the unended last line loses its trailing blanks", "printf 'done   '", {"done"}, "done   "},
      {"a complete line keeps all its blanks", "printf '  x  \\n'", {"  x  "}, "  x  \n"},
      {"blank lines are only in the answer", "printf 'a\\n\\n   \\n\\tb\\n'", {"a", "\tb"}, "a\n\n   \n\tb\n"},
      {"nothing printed", "exit 0", {}, ""},
  };
  for (const auto& c : cases) {
    const Outcome r = run_sh(c.script);
    EXPECT_EQ(r.lines, c.lines) << c.name;
    EXPECT_EQ(r.answer, c.answer) << c.name;
  }
}

// Nothing fixes which stream is read first, so the lines are sorted before comparing, and of the
// answer just the length is checked: 7 + 7 = 14 bytes in either order.
TEST(Runner, BothStreamsAreRead) {
  const Outcome r = run_sh("echo to-out; echo to-err >&2");
  std::vector<std::string> lines = r.lines;
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"to-err", "to-out"}));
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(r.answer->size(), std::string("to-out\nto-err\n").size());
}

TEST(Runner, StandardOutputAloneWhenAsked) {
  JobControl control;
  std::vector<std::string> lines;
  const auto on_line = [&](std::string_view line) { lines.emplace_back(line); };
  // Standard error first and split characters on standard output.
  const auto out = run_tool_stdout(
      control, tool_command("sh", {"-c", "echo warning >&2; sleep 0.1; printf '[1,\\303'; printf '\\251]\\n'"}),
      on_line);
  // The callback hears both streams, yet the answer has no "warning" in it. The octal bytes 303
  // and 251 form one é, printed in two halves that must be joined again.
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "[1,\u00e9]\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"warning", "[1,\u00e9]"}));

  // A failure still tells both streams' last lines.
  const auto failed = run_tool_stdout(control, tool_command("sh", {"-c", "echo out; sleep 0.1; echo err >&2; exit 3"}),
                                      {});
  EXPECT_EQ(failed, cv::unexpected(RuntimesError(RuntimesError::Failed{"out\nerr"})));
}

TEST(Runner, FailuresExplainThemselves) {
  struct Case {
    const char* name;
    ToolCommand command;
    RuntimesError error;
  };
  // A failure message has at most six lines here. In the mise row the error line moves to the
  // front, everything from "Backtrace:" on is dropped, and the five lines nearest before it fill
  // the rest: 6, 7, 8, Location: and the source line. In the signal rows $$ is the shell's own id,
  // so sh kills itself, and the signal's name is reported both in the text and as a separate
  // field.
  const Case cases[] = {
      {"a non-zero exit gives the last six lines", tool_command("sh", {"-c", "seq 1 10; exit 1"}),
       RuntimesError::Failed{"5\n6\n7\n8\n9\n10"}},
      {"a non-zero exit without output gives an empty message", tool_command("sh", {"-c", "exit 1"}),
       RuntimesError::Failed{""}},
      {"a program ended by a signal not ours says so, not its last line",
       tool_command("sh", {"-c", "echo 'Downloading 45%'; kill -9 $$"}),
       RuntimesError::Failed{"sh was ended from outside (SIGKILL)", "SIGKILL"}},
      {"a program ended by SIGTERM from outside", tool_command("sh", {"-c", "kill -TERM $$"}),
       RuntimesError::Failed{"sh was ended from outside (SIGTERM)", "SIGTERM"}},
      {"the tool's own error line comes first, the backtrace is left out",
       tool_command("sh", {"-c",
                           "echo 'info: syncing channel updates'; echo \"error: could not download file from "
                           "'https://static.example/dist/channel.toml'\" >&2; echo 'Caused by: timed out'; "
                           "echo 'stack backtrace:'; for i in 0 1 2 3 4 5 6 7; do echo \"  $i: rustup::main\"; done; "
                           "exit 1"}),
       RuntimesError::Failed{"error: could not download file from 'https://static.example/dist/channel.toml'\n"
                             "info: syncing channel updates\nCaused by: timed out"}},
      {"mise's own word for an error, after a word of its name",
       tool_command("sh",
                    {"-c",
                     "seq 1 8; echo 'mise ERROR Failed to install node@22.2.0: HTTP status 404'; echo "
                     "'Location:'; echo '    src/http.rs:12'; echo 'Backtrace:'; echo '  0: mise::main'; exit 1"}),
       RuntimesError::Failed{"mise ERROR Failed to install node@22.2.0: HTTP status 404\n6\n7\n8\nLocation:\n"
                             "    src/http.rs:12"}},
      {"a panic without an error line: its lines before the backtrace",
       tool_command("sh", {"-c",
                           "echo \"thread 'main' panicked at src/main.rs:3:5:\"; echo boom; echo 'stack backtrace:'; "
                           "echo '  0: std::panicking'; exit 101"}),
       RuntimesError::Failed{"thread 'main' panicked at src/main.rs:3:5:\nboom"}},
      {"a word that only begins with error is no error line",
       tool_command("sh", {"-c", "echo errorless; echo x; exit 1"}), RuntimesError::Failed{"errorless\nx"}},
      {"a missing program", tool_command("cv-no-such-tool", {}),
       RuntimesError::Internal{"cv-no-such-tool: No such file or directory", Refusal::FileMissing}},
      {"a missing path", tool_command("/nonexistent/tool", {}),
       RuntimesError::Internal{"/nonexistent/tool: No such file or directory", Refusal::FileMissing}},
  };
  for (const auto& c : cases) {
    JobControl control;
    EXPECT_EQ(run_tool(control, c.command, {}), cv::unexpected(c.error)) << c.name;
    // Holds for the missing programs as well: a start that fails must not leave an id that a later
    // cancel could aim at.
    EXPECT_EQ(control.pid.load(), 0u) << c.name;
  }
}

// The limit gives a Failed whose last field is true, with no signal name although the child was
// killed, which sets it apart from a kill from outside. Output printed before the limit still
// reaches the callback.
TEST(Runner, ARunPastItsLimitIsKilledAndTookTooLong) {
  JobControl control;
  control.limit = 1s;
  const Outcome r = run_sh(control, "echo started; sleep 30");
  EXPECT_EQ(r.answer, cv::unexpected(RuntimesError(RuntimesError::Failed{"sh took too long", std::nullopt, true})));
  EXPECT_EQ(r.lines, std::vector<std::string>{"started"});
  EXPECT_GE(r.took, 1s);
  EXPECT_LT(r.took, 3s);
}

// The trap turns the gentle kill into a normal exit with status 0, which would otherwise count as
// success. Cancelling after "ready" makes sure the trap is already in place.
TEST(Runner, ACancelledRunIsCancelledEvenWhenTheProgramExitsWithZero) {
  JobControl control;
  // Short sleeps in the foreground: a sh child between its fork and its exec
  // runs the inherited trap instead of dying, so a long one could outlive the kill.
  const Outcome r = run_sh(control, "trap 'exit 0' TERM; echo ready; while :; do sleep 0.1; done", {},
                           [](std::string_view, JobControl& c) { cancel_job(c); });
  EXPECT_EQ(r.answer, cv::unexpected(RuntimesError(RuntimesError::Cancelled{})));
  EXPECT_LT(r.took, 4s);
  // The flag is cleared with the run it ended, so the same control can serve the next one.
  EXPECT_FALSE(control.cancel.load());
}

// Calls run_started directly because run_tool clears a cancel that was set before it, and the flag
// would be gone before the child started.
TEST(Runner, ACancelSetWhenTheChildStartsSendsTheGentleKillAtOnce) {
  JobControl control;
  control.cancel = true;
  // A grace far beyond the test: only the gentle kill can end this in time.
  const auto start = Clock::now();
  const auto answer = detail::run_started(control, tool_command("sh", {"-c", "sleep 30"}), {}, RunPacing{200ms, 60s});
  EXPECT_EQ(answer, cv::unexpected(RuntimesError(RuntimesError::Cancelled{})));
  EXPECT_LT(Clock::now() - start, 5s);
}

// A signal ignored through trap '' stays ignored in the programs sh starts, so neither the shell
// nor its sleep reacts to TERM. The run must therefore last at least the 1s grace, the second
// value of RunPacing.
TEST(Runner, AProgramIgnoringTheGentleKillIsKilledAfterTheGrace) {
  JobControl control;
  const Outcome r = run_sh(control, "trap '' TERM; echo ready; while :; do sleep 1; done", RunPacing{200ms, 1s},
                           [](std::string_view, JobControl& c) { cancel_job(c); });
  EXPECT_EQ(r.answer, cv::unexpected(RuntimesError(RuntimesError::Cancelled{})));
  EXPECT_GE(r.took, 1s);
  EXPECT_LT(r.took, 4s);
}

TEST(Runner, ACancelLeavesNoMemberOfTheProcessGroup) {
  JobControl control;
  // Has to be copied while the child runs, as the published id is back to 0 once the run is over.
  std::uint32_t leader = 0;
  // Should the gentle kill reach the background sleep before its exec, it
  // lives on, and the kill after the grace must end it.
  const Outcome r = run_sh(control, "sleep 1000 & echo ready; wait", RunPacing{200ms, 1s},
                           [&](std::string_view, JobControl& c) {
                             leader = c.pid.load();
                             cancel_job(c);
                           });
  EXPECT_EQ(r.answer, cv::unexpected(RuntimesError(RuntimesError::Cancelled{})));
  // Guards the search below: with 0 or 1 it would look at processes that have nothing to do with
  // this run.
  ASSERT_GT(leader, 1u);
  // A killed process may take a moment to disappear, so the group is polled for up to 5 s before
  // the final check.
  const auto deadline = Clock::now() + 5s;
  while (!running_members(leader).empty() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(running_members(leader), std::vector<int>{});
  EXPECT_EQ(control.pid.load(), 0u);
}

// A plain run forgets an earlier cancel, in contrast to run_job_command in the next test, which
// obeys it.
TEST(Runner, ACancelWithoutARunIsClearedByTheNextRun) {
  JobControl control;
  cancel_job(control);
  EXPECT_TRUE(control.cancel.load());
  EXPECT_EQ(run_sh(control, "echo fine").answer, "fine\n");
}

// One control is used for both calls: the first is stopped by the waiting cancel and uses it up,
// the second runs normally. The script creates a file, so its absence proves that the command did
// not run at all, rather than that its output was lost.
TEST(Runner, AJobCommandAfterACancelNeverStarts) {
  // A writable array and not a string literal, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/cv-job-command-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string mark = std::string(tmpl) + "/ran";
  const ToolCommand touch = tool_command("sh", {"-c", "echo ran; : > " + mark});
  JobControl control;
  cancel_job(control);
  EXPECT_EQ(run_job_command(control, touch, {}), Result<std::string>(cv::unexpected(RuntimesError::Cancelled{})));
  EXPECT_FALSE(std::ifstream(mark).good());
  EXPECT_FALSE(control.cancel.load()) << "the cancel is spent on the command it stopped";
  EXPECT_EQ(run_job_command(control, touch, {}), Result<std::string>("ran\n"));
  EXPECT_TRUE(std::ifstream(mark).good());
  // The file goes first, since rmdir removes empty folders only.
  std::remove(mark.c_str());
  ::rmdir(tmpl);
}

// The script prints its own id through $$, which must equal the one read from the control during
// the callback. Reading it after the run would give 0.
TEST(Runner, TheRunningChildsIdIsPublishedUntilItEnds) {
  JobControl control;
  std::uint32_t seen = 0;
  const Outcome r = run_sh(control, "echo $$", {}, [&](std::string_view, JobControl& c) { seen = c.pid.load(); });
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(std::to_string(seen) + "\n", *r.answer);
  EXPECT_EQ(control.pid.load(), 0u);
}

// The exception must come through to the caller, but not before the child is dealt with. There is
// no polling here, unlike in the cancel test: the group has to be gone by the time the exception
// arrives, even though the script would sleep for 1000 s.
TEST(Runner, ALineCallbackThatThrowsLeavesNoChildAndNoPublishedId) {
  JobControl control;
  std::uint32_t leader = 0;
  EXPECT_THROW(run_sh(control, "echo ready; sleep 1000", {},
                      [&](std::string_view, JobControl& c) {
                        leader = c.pid.load();
                        throw std::runtime_error("caller's fault");
                      }),
               std::runtime_error);
  EXPECT_EQ(control.pid.load(), 0u);
  ASSERT_GT(leader, 1u);
  EXPECT_EQ(running_members(leader), std::vector<int>{});
}

// TERM and NO_COLOR are forced to dumb and 1 whatever the command asks for, while other variables
// pass through. When a name is given twice the later pair counts, hence "kept" and not "first".
TEST(Runner, NoColourAndADumbTerminalWinOverTheCommandsOwnPairs) {
  JobControl control;
  ToolCommand command = tool_command("sh", {"-c", "echo \"$TERM $NO_COLOR $CV_EXTRA\""});
  command = with_env(std::move(command), "TERM", "xterm-256color");
  command = with_env(std::move(command), "NO_COLOR", "0");
  command = with_env(std::move(command), "CV_EXTRA", "first");
  command = with_env(std::move(command), "CV_EXTRA", "kept");
  EXPECT_EQ(run_tool(control, command, {}), "dumb 1 kept\n");
}

TEST(Runner, ACharacterSplitBetweenReadsArrivesWhole) {
  // The other stream writes between the two halves.
  const Outcome r = run_sh("printf '\\342\\202'; sleep 0.2; printf 'between\\n' >&2; sleep 0.2; printf '\\254 end\\n'");
  // Sorting makes the order of the streams irrelevant; strings compare as unsigned bytes, so the
  // line starting with e2 comes after "between".
  std::vector<std::string> lines = r.lines;
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"between", "\xe2\x82\xac end"}));
  // Byte 377 can't occur in UTF-8, and 342 202 is a three-byte character lacking its last byte
  // when the output ends. Each arrives as one replacement character, ef bf bd, so the callback
  // still gets valid text.
  const Outcome bad = run_sh("printf 'bad \\377\\n'; printf 'cut \\342\\202'");
  EXPECT_EQ(bad.lines, (std::vector<std::string>{"bad \xef\xbf\xbd", "cut \xef\xbf\xbd"}));
}

// Looks at the built command without running it, so no program has to exist at that path. The
// manager's path and arguments must come out unchanged, with the added variable as a pair in env.
TEST(Runner, CommandsAreBuiltAsGiven) {
  const ToolCommand c = with_env(manager_command("/opt/uv/bin/uv", {"python", "list"}), "UV_NO_PROGRESS", "1");
  EXPECT_EQ(c.program, "/opt/uv/bin/uv");
  EXPECT_EQ(c.args, (std::vector<std::string>{"python", "list"}));
  EXPECT_EQ(c.env, (std::vector<std::pair<std::string, std::string>>{{"UV_NO_PROGRESS", "1"}}));
}

}  // namespace
}  // namespace cv::runtimes
