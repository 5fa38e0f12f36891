// Version-change jobs on the started program: their records and events, how
// they end, cancels at every point, one job at a time and the exit.
#include "runtimes/runtimes_jobs.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>

#include "cv/testing/log_capture.hpp"
#include "runtimes_fixture.hpp"

namespace cv::app {
namespace {

using namespace std::chrono_literals;
using test::job_json;

// A JSON string.
std::string q(std::string_view text) { return json::to_json(std::string(text)); }

// Helpers shared by the job tests. They are public because the case tables below hold plain
// functions that take a VersionJobs& and are not members of the test. Each request goes through
// the command layer and comes back as text, "ok ..." or "rejected ...".
class VersionJobs : public test::RuntimesFixture {
 public:
  // For the cases' own functions.
  using AppFixture::state;
  using AppFixture::state_of;
  // Answers as soon as the job has started or been refused. How the job ends is seen only later,
  // in the events or in the job record.
  std::string run(std::string_view action, std::string_view version, std::string_view lang = "node") {
    return call("runtimes_run",
                R"({"lang":)" + q(lang) + R"(,"action":)" + q(action) + R"(,"version":)" + q(version) + "}");
  }
  // An upgrade has a command of its own with two versions. Its record carries the target as
  // "version" and the old one as "from".
  std::string upgrade(std::string_view from, std::string_view to) {
    return call("runtimes_upgrade", R"({"lang":"node","from":)" + q(from) + R"(,"to":)" + q(to) + "}");
  }
  // Polls the job record for up to 10 s. Tests use it to be sure the script has got as far as
  // printing this line before they cancel, kill or release it.
  bool line_is(std::string_view line) {
    return wait_until([&] { return job() && job()->line == line; });
  }
  // The space after the target matters: it keeps out deeper targets that merely begin with
  // "corvantis_lib::runtimes".
  std::vector<std::string> job_logs(const cv::testing::LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& l : logs.lines)
      if (l.find("corvantis_lib::runtimes ") != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_F(VersionJobs, ASuccessfulJobEndsAtOneHundredAfterAFreshDetection) {
  cv::testing::LogCapture logs;
  // Asking for the listing first does two things: it causes the detection counted as the first
  // below, and it fills the stored listing that the job must empty.
  ASSERT_EQ(call("runtimes_available", R"({"lang":"node"})"),
            R"(ok {"versions":[],"fetchedAt":1700000000000,"stale":false})");
  ASSERT_EQ(*listings, 1);
  // Before the first job there is no record at all, which the pages see as null.
  EXPECT_EQ(call("runtimes_job"), "ok null");
  EXPECT_EQ(run("install", "1.0.0"), "ok null");
  const auto events = events_after();
  // No time passes on the monotonic clock, so no progress event goes out.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "runtimes://job " + job_json("node", "install", "1.0.0", true, "null", "", "null", false),
                        "runtimes://job " +
                            job_json("node", "install", "1.0.0", false, "100.0", "Installed 1.0.0", "null", false),
                        "runtimes://changed null",
                    }));
  EXPECT_EQ(call("runtimes_job"),
            "ok " + job_json("node", "install", "1.0.0", false, "100.0", "Installed 1.0.0", "null", false));
  EXPECT_EQ(detections, 2) << "the scan before the job and the one after it";
  // The closing line names the language and the action but not the version, so the two entries are
  // not built alike.
  EXPECT_EQ(job_logs(logs),
            (std::vector<std::string>{
                "INFO corvantis_lib::runtimes version change started lang=node action=install version=1.0.0",
                "INFO corvantis_lib::runtimes version change done lang=node action=install",
            }));
  (void)call("runtimes_available", R"({"lang":"node"})");
  EXPECT_EQ(*listings, 2) << "the job emptied the listings";
}

TEST_F(VersionJobs, AFailedJobKeepsTheLastSixLinesAndTheNextStartsClean) {
  cv::testing::LogCapture logs;
  EXPECT_EQ(run("install", "6.6.6"), "ok null");
  (void)events_after();
  // This is JSON text with escaped line breaks, since job_json inserts the error as it stands
  // while it encodes the line itself. Of ten printed lines the last six remain: 5 to 10.
  const std::string tail = R"("line 5\nline 6\nline 7\nline 8\nline 9\nline 10")";
  EXPECT_EQ(call("runtimes_job"), "ok " + job_json("node", "install", "6.6.6", false, "null", "line 10", tail, false));
  // The log has the same six lines with real line breaks, hence an ordinary string here and a raw
  // one above.
  EXPECT_EQ(job_logs(logs).back(),
            "WARN corvantis_lib::runtimes version change failed lang=node action=install "
            "error=line 5\nline 6\nline 7\nline 8\nline 9\nline 10");
  shell.clear_emitted();
  // 1.5.0 has no script of its own, so the default script echoes "set_default 1.5.0", leaves a
  // file of that name and exits with 0. The record must then show 100.0 and no error, with nothing
  // left of the failed job.
  EXPECT_EQ(run("set_default", "1.5.0"), "ok null");
  (void)events_after();
  EXPECT_EQ(call("runtimes_job"),
            "ok " + job_json("node", "set_default", "1.5.0", false, "100.0", "set_default 1.5.0", "null", false));
  EXPECT_TRUE(exists("set_default-1.5.0"));
}

TEST_F(VersionJobs, ACancelDuringACommandEndsTheJobCancelled) {
  cv::testing::LogCapture logs;
  EXPECT_EQ(run("install", "9.9.9"), "ok null");
  // The script prints this line just before it becomes "sleep 30", so the cancel surely meets a
  // running command.
  ASSERT_TRUE(line_is("started"));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(call("runtimes_cancel"), "ok null");
  const auto events = events_after();
  // The bound is far below the 30 s of the sleep, so a cancel that only waited for the command to
  // finish would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s) << "sh ends at the gentle kill";
  // The final job event is the one right before "changed". A cancel sets its own flag and leaves
  // the error null; only the log puts it into words, as "cancelled".
  EXPECT_EQ(events.end()[-2],
            "runtimes://job " + job_json("node", "install", "9.9.9", false, "null", "started", "null", true));
  EXPECT_EQ(events.back(), "runtimes://changed null");
  EXPECT_EQ(job_logs(logs).back(),
            "WARN corvantis_lib::runtimes version change failed lang=node action=install error=cancelled");
}

TEST_F(VersionJobs, AJobKilledFromOutsideSaysSoNotItsLastLine) {
  cv::testing::LogCapture logs;
  EXPECT_EQ(run("install", "9.9.9"), "ok null");
  // The script writes its pid before it prints "started", so after this wait the pid file is
  // complete.
  ASSERT_TRUE(line_is("started"));
  std::ifstream pid_file(folder.path() / "pid");
  pid_t pid = 0;
  pid_file >> pid;
  ASSERT_GT(pid, 0);
  // The script used exec, so the sleep runs under the pid that sh wrote and the signal ends the
  // job's own process, not a parent that leaves a child behind.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  const auto events = events_after();
  // The signal is reported in a field of its own and "cancelled" stays false, which tells this end
  // from a cancel by the user. The raw string needs the delimiter j because its text contains a
  // bracket followed by a quote, which would close a plain one.
  EXPECT_EQ(events.end()[-2], "runtimes://job " + job_json("node", "install", "9.9.9", false, "null", "started",
                                                           R"j("/bin/sh was ended from outside (SIGKILL)")j", false,
                                                           "null", R"("SIGKILL")"));
  EXPECT_EQ(job_logs(logs).back(),
            "WARN corvantis_lib::runtimes version change failed lang=node action=install "
            "error=/bin/sh was ended from outside (SIGKILL)");
}

// An upgrade runs two commands, install and then set_default. The cases set the cancel flag at the
// two moments when no child process exists that could be killed, so the job has to look at the
// flag itself before each command.
TEST_F(VersionJobs, ACancelBeforeAnyCommandRunsStopsTheJobBeforeItsCommand) {
  struct Case {
    const char* name;
    // Puts a hook into the job state that cancels at the chosen moment.
    std::function<void(VersionJobs&)> arm;
    const char* ran;      // the file the first command leaves, or ""
    const char* not_ran;  // the file of the command that must not start
  };
  const Case cases[] = {
      {"before the first command: between the start and the thread",
       [](VersionJobs& t) {
         auto& jobs = t.state_of<RuntimesModuleState>().jobs;
         // The spawn hook runs after the start has cleared the flag and before the thread exists.
         // A cancel issued any earlier would be wiped out by the start. The lambda refers to the
         // job state itself, not to the local name, so it stays valid after arm returns.
         jobs.spawn = [&jobs](std::string_view name, std::function<void()> body) {
           runtimes::cancel_job(*jobs.control);
           return rt::spawn_named_thread(name, std::move(body));
         };
       },
       "", "install-3.0.0"},
      {"between the two commands of an upgrade",
       [](VersionJobs& t) {
         auto& jobs = t.state_of<RuntimesModuleState>().jobs;
         // The hook gets the index of the command about to run: 0 is the install, 1 is
         // set_default.
         jobs.before_command = [&jobs](std::size_t i) {
           if (i == 1) runtimes::cancel_job(*jobs.control);
         };
       },
       "install-3.0.0", "set_default-3.0.0"},
  };
  // The order of the cases counts. They share one folder, and the second leaves "install-3.0.0"
  // there, which the first requires to be absent.
  for (const auto& c : cases) {
    // A cancel with no job is only a flag, which the start clears.
    EXPECT_EQ(call("runtimes_cancel"), "ok null") << c.name;
    c.arm(*this);
    shell.clear_emitted();
    EXPECT_EQ(upgrade("2.0.0", "3.0.0"), "ok null") << c.name;
    const auto events = events_after();
    // The last line tells how far the job came: empty when nothing ran, "install 3.0.0" when the
    // first command finished. The percentage stays null even then, because a finished first
    // command is not a finished job.
    EXPECT_EQ(events.end()[-2], "runtimes://job " + job_json("node", "upgrade", "3.0.0", false, "null",
                                                             std::string(c.ran).empty() ? "" : "install 3.0.0", "null",
                                                             true, R"("2.0.0")"))
        << c.name;
    EXPECT_EQ(std::string(c.ran).empty() || exists(c.ran), true) << c.name;
    EXPECT_FALSE(exists(c.not_ran)) << c.name;
    // The hooks live in the module state and would outlast their case: the first one would cancel
    // the second case before its install could run.
    state_of<RuntimesModuleState>().jobs.spawn = [](std::string_view name, std::function<void()> body) {
      return rt::spawn_named_thread(name, std::move(body));
    };
    state_of<RuntimesModuleState>().jobs.before_command = nullptr;
  }
  // With nothing cancelled both commands run.
  shell.clear_emitted();
  EXPECT_EQ(upgrade("2.0.0", "3.0.0"), "ok null");
  (void)events_after();
  // This file is already there from the second case; the one from set_default can only come from
  // this run.
  EXPECT_TRUE(exists("install-3.0.0"));
  EXPECT_TRUE(exists("set_default-3.0.0"));
  EXPECT_EQ(job()->line, "set_default 3.0.0");
}

TEST_F(VersionJobs, OneJobAtATimeAndRefusalsComeFirst) {
  // This script sleeps for 30 s, so the job is still running while all the requests below are
  // made.
  EXPECT_EQ(run("install", "9.9.9"), "ok null");
  ASSERT_TRUE(line_is("started"));
  struct Case {
    const char* name;
    std::function<std::string(VersionJobs&)> call;
    std::string expected;
  };
  // The first two requests are valid and fail only because a job runs. The others are wrong in
  // themselves and must get their own reason, not "job_running", so those checks have to come
  // before the one for a running job. Action names are compared exactly, "Install" being unknown,
  // and an unknown action is refused without "reason" or "values".
  const Case cases[] = {
      {"an acceptable request", [](auto& t) { return t.run("install", "1.0.0"); },
       R"(rejected {"code":"invalid","message":"another version change is still running","reason":"job_running",)"
       R"("values":{}})"},
      {"an upgrade", [](auto& t) { return t.upgrade("1.0.0", "1.2.0"); },
       R"(rejected {"code":"invalid","message":"another version change is still running","reason":"job_running",)"
       R"("values":{}})"},
      {"a version that is no version", [](auto& t) { return t.run("install", "1 2"); },
       R"(rejected {"code":"invalid","message":"1 2 is not a version","reason":"not_a_version",)"
       R"("values":{"version":"1 2"}})"},
      {"uninstalling the default", [](auto& t) { return t.run("uninstall", "2.0.0"); },
       R"(rejected {"code":"invalid","message":"this is the default version; choose another default first",)"
       R"("reason":"is_default","values":{}})"},
      {"an upgrade from a version not installed", [](auto& t) { return t.upgrade("1.1.0", "1.2.0"); },
       R"(rejected {"code":"invalid","message":"1.1.0 is not installed","reason":"not_installed",)"
       R"("values":{"version":"1.1.0"}})"},
      {"an action by another name", [](auto& t) { return t.run("Install", "1.0.0"); },
       R"(rejected {"code":"invalid","message":"unknown action Install"})"},
      {"the action upgrade is a command of its own", [](auto& t) { return t.run("upgrade", "1.0.0"); },
       R"(rejected {"code":"invalid","message":"unknown action upgrade"})"},
      {"installing mise", [](auto& t) { return t.run("install_manager", ""); },
       R"(rejected {"code":"unsupported","message":"cannot install mise on this platform",)"
       R"("reason":"manager_unsupported","values":{}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(*this), c.expected) << c.name;
  // The refused requests have left the record of the running job untouched.
  EXPECT_EQ(call("runtimes_job"), "ok " + job_json("node", "install", "9.9.9", true, "null", "started", "null", false));
  // Without the cancel the sleep would outlast the 10 s that events_after waits.
  EXPECT_EQ(call("runtimes_cancel"), "ok null");
  // The three are the start, the end and "changed".
  EXPECT_EQ(events_after().size(), 3u) << "the running job sent nothing more than its own events";
}

// The script prints "step i" and then waits for the file "go.i", so the test decides at which time
// on the monotonic clock each line is read. An event needs more than 120 ms since the last one, or
// since the thread's start. Lines at 0, 50, 100 and 120 send nothing and 121 sends step 5; 171 and
// 241 are 50 and 120 ms after that and send nothing; 242 is 121 ms after and sends step 8.
TEST_F(VersionJobs, ProgressEventsAreAtLeast120MsApartAndNoneInTheFirst120) {
  EXPECT_EQ(run("install", "7.0.0"), "ok null");
  // When each of the eight lines is read, in ms after the thread started.
  const int at_ms[] = {0, 50, 100, 120, 121, 171, 241, 242};
  int now = 0;
  for (int i = 0; i < 8; ++i) {
    // The clock moves before the file that releases the next line exists, so that line cannot be
    // read at the earlier time.
    monotonic->advance(std::chrono::milliseconds(at_ms[i] - now));
    now = at_ms[i];
    if (i > 0) std::ofstream(folder / ("go." + std::to_string(i))).flush();
    // The next advance has to wait until this line has arrived, or several lines would fall on one
    // time.
    ASSERT_TRUE(line_is("step " + std::to_string(i + 1))) << i;
  }
  // Releases the script from its last wait so that it can exit.
  std::ofstream(folder / "go.8").flush();
  const auto events = events_after();
  // Cuts off the start event in front and the final record and "changed" at the end. What is left
  // are the progress events.
  std::vector<std::string> progress(events.begin() + 1, events.end() - 2);
  EXPECT_EQ(progress,
            (std::vector<std::string>{
                "runtimes://job " + job_json("node", "install", "7.0.0", true, "null", "step 5", "null", false),
                "runtimes://job " + job_json("node", "install", "7.0.0", true, "null", "step 8", "null", false),
            }))
      << "exactly 120 ms after the last event is not enough";
}

// A line takes part in two separate decisions: whether it gives a percentage, and whether it
// replaces the text shown. A line made only of bar characters, spaces and a percentage gives the
// number but leaves the old text, so the user keeps reading words. Other text is kept, cut at 200
// characters.
TEST(JobLine, BarLinesSetThePercentButKeepTheLine) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<float> percent;
    std::string kept;
  };
  const std::string long_text(300, 'x');
  std::string e_acute;
  // 250 letters of two bytes each make 500 bytes. Cut at 200 characters, 400 bytes remain; a cut
  // at 200 bytes would leave just 100 letters.
  for (int i = 0; i < 250; ++i) e_acute += "\xC3\xA9";
  // Byte counts are brought to one unit first: 512 KiB of 2 MiB is 512/2048, or 25 %. A total of
  // zero or a done part above the total gives no percentage, which also rules out "2024/10 MB".
  // "--- 250%" is still a bar, so its text is dropped although its number is not used.
  const Case cases[] = {
      {"nine hash signs, six spaces and 45%", "#########      45%", 45.0f, "before"},
      {"words ending in 45%", "Downloading node 45%", 45.0f, "Downloading node 45%"},
      {"a line of 300 characters", long_text, std::nullopt, std::string(200, 'x')},
      {"200 characters, not bytes", e_acute, std::nullopt, e_acute.substr(0, 400)},
      {"a tab among bar characters", "###\t50%", 50.0f, "###\t50%"},
      {"brackets are not bar characters", "[=====>....] 12.5 %", 12.5f, "[=====>....] 12.5 %"},
      {"a bar without brackets", "=====>.... 12.5 %", 12.5f, "before"},
      {"a number beyond 100", "--- 250%", std::nullopt, "before"},
      {"mise's byte counts", "node@23.0.0 download 5/20 MB", 25.0f, "node@23.0.0 download 5/20 MB"},
      {"byte counts with a unit each", "1.5 MiB/6 MiB", 25.0f, "1.5 MiB/6 MiB"},
      {"byte counts in two units", "512 KiB / 2 MiB", 25.0f, "512 KiB / 2 MiB"},
      {"a percentage wins over byte counts", "12% 3/4 MB", 12.0f, "12% 3/4 MB"},
      {"nothing of nothing", "0/0 MB", std::nullopt, "0/0 MB"},
      {"more done than the total", "30/20 MB", std::nullopt, "30/20 MB"},
      {"a path and a size are no progress", "wrote /usr/lib 3 MB", std::nullopt, "wrote /usr/lib 3 MB"},
      {"a date is no progress", "released 2024/10 MB", std::nullopt, "released 2024/10 MB"},
  };
  for (const auto& c : cases) {
    records::RuntimeJob job;
    // "before" in the expected text therefore means that the line did not replace it.
    job.line = "before";
    apply_job_line(job, c.line);
    EXPECT_EQ(job.percent, c.percent) << c.name;
    EXPECT_EQ(job.line, c.kept) << c.name;
  }
  records::RuntimeJob job;
  job.percent = 30.0f;
  apply_job_line(job, "Resolving");
  EXPECT_EQ(job.percent, 30.0f) << "a line without a percentage keeps the last one";
}

TEST_F(VersionJobs, AThreadThatCannotStartFinishesTheRecordAndLaterStartsPass) {
  cv::testing::LogCapture logs;
  // Fails in the way the system does when it has no resources for another thread. The job's body
  // is not run.
  state_of<RuntimesModuleState>().jobs.spawn = [](std::string_view,
                                                  std::function<void()>) -> cv::expected<rt::Thread, std::error_code> {
    return cv::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  // Taken from the library because the wording of system messages differs between platforms.
  const std::string text = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  EXPECT_EQ(run("install", "1.0.0"),
            R"(rejected {"code":"internal","message":")" + text + R"(","reason":"system_failed","values":{}})");
  // The start event has already gone out when the thread fails, so the record must still be closed
  // with the error and "changed" sent; otherwise the pages would show a running job for good.
  EXPECT_EQ(events_after(),
            (std::vector<std::string>{
                "runtimes://job " + job_json("node", "install", "1.0.0", true, "null", "", "null", false),
                "runtimes://job " + job_json("node", "install", "1.0.0", false, "null", "", json::to_json(text), false,
                                             "null", "null", R"("system_failed")"),
                "runtimes://changed null",
            }));
  EXPECT_EQ(job_logs(logs).back(),
            "WARN corvantis_lib::runtimes version change failed lang=node action=install error=" + text);
  state_of<RuntimesModuleState>().jobs.spawn = [](std::string_view name, std::function<void()> body) {
    return rt::spawn_named_thread(name, std::move(body));
  };
  shell.clear_emitted();
  // This start would be refused with "job_running" if the failed one had left its record running.
  EXPECT_EQ(run("install", "1.0.0"), "ok null");
  (void)events_after();
  EXPECT_EQ(job()->percent, 100.0f);
}

// Linux lists each thread of the process under /proc/self/task, with its name in "comm". A thread
// that ends during the walk leaves a file that cannot be read, which gives an empty line and no
// match.
bool thread_named(std::string_view name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) return true;
  }
  return false;
}

TEST_F(VersionJobs, ExitMidJobLeavesNoChildAndNoThread) {
  EXPECT_EQ(run("install", "9.9.9"), "ok null");
  ASSERT_TRUE(line_is("started"));
  pid_t child = 0;
  std::ifstream(folder / "pid") >> child;
  ASSERT_GT(child, 0);
  EXPECT_TRUE(thread_named("cv-runtimes"));
  const auto asked = std::chrono::steady_clock::now();
  // The fixture's destructor calls this again, so a second stop with nothing running has to be
  // harmless.
  stop_runtimes_jobs(state_of<RuntimesModuleState>().jobs);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s);
  EXPECT_FALSE(thread_named("cv-runtimes"));
  // Signal 0 sends nothing and only asks whether the process exists. ESRCH means it is gone and
  // also reaped, since a zombie would still be found.
  EXPECT_EQ(::kill(child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(job()->cancelled);
  // A job that ends normally brings the count to 2, as in the first test.
  EXPECT_EQ(detections, 1) << "nobody waits for a new detection at exit";
}

}  // namespace
}  // namespace cv::app

namespace cv::app {
namespace {

// With the prompt hook on, a successful job writes the time into a marker file in the home folder.
// These tests change the hook, the outcome of the job and the marker's path in turn.
class VersionJobsAndTheHook : public test::RuntimesFixture {
 protected:
  std::string run() { return call("runtimes_run", R"({"lang":"node","action":"install","version":"1.0.0"})"); }
  std::filesystem::path marker() const { return home() / ".config/corvantis/shell/changed"; }
};

TEST_F(VersionJobsAndTheHook, ASuccessfulJobWithTheHookOnMarksTheChange) {
  // Only the start of the answer is compared; rfind with position 0 looks nowhere else.
  ASSERT_EQ(call("runtimes_set_auto_apply", R"({"on":true})").rfind("ok ", 0), 0u);
  // Five milliseconds past the fixture's start time, so the marker must hold the clock's time at
  // the job and not an earlier reading.
  clock->set(test::kNowMs + 5);
  ASSERT_EQ(run(), "ok null");
  (void)events_after();
  std::ifstream in(marker());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::to_string(test::kNowMs + 5));
}

TEST_F(VersionJobsAndTheHook, WithoutTheHookOrAfterAFailureNothingIsMarked) {
  ASSERT_EQ(run(), "ok null");
  (void)events_after();
  EXPECT_FALSE(std::filesystem::exists(marker()));
  ASSERT_EQ(call("runtimes_set_auto_apply", R"({"on":true})").rfind("ok ", 0), 0u);
  // The first job's events are still recorded, so the wait after this one counts two "changed"
  // events. A wait for one would return at once, before this job has ended.
  ASSERT_EQ(call("runtimes_run", R"({"lang":"node","action":"install","version":"6.6.6"})"), "ok null");
  (void)events_after(2);
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(VersionJobsAndTheHook, AMarkerThatCannotBeWrittenIsAWarningAndTheJobStillSucceeds) {
  cv::testing::LogCapture logs;
  ASSERT_EQ(call("runtimes_set_auto_apply", R"({"on":true})").rfind("ok ", 0), 0u);
  // A folder in the marker's place makes the write fail whatever rights the user running the test
  // has.
  std::filesystem::create_directories(marker());
  ASSERT_EQ(run(), "ok null");
  (void)events_after();
  EXPECT_EQ(job()->percent, 100.0f);
  std::vector<std::string> warnings;
  // Exactly one warning may appear, and the job itself must not be logged as failed.
  for (const auto& l : logs.lines)
    if (l.starts_with("WARN corvantis_lib::runtimes")) warnings.push_back(l);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "WARN corvantis_lib::runtimes could not mark the version change for open terminals "
                          "error=Is a directory"}));
}

}  // namespace
}  // namespace cv::app
