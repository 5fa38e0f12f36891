/*
 * Runs real shells through spawn and checks what a child gets and leaves behind: its pipes,
 * descriptors, group, environment, umask, exit status and start errors. find_program is tested on
 * its own against a folder tree. Most tests start a script with sh, take the output ends out of
 * the Child and read them to their end before reaping. The states of processes are read from
 * /proc, independent of the code under test.
 */
#include "cv/process/child.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cv/process/signals.hpp"
#include "cv/testing/temp_dir.hpp"
#include "read_all.hpp"

namespace cv::process {
namespace {

using test::read_all;
using test::sh;

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when there is no such process.
char state_of(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The command name stands in parentheses and may itself hold a ')', so the last one counts. In
  // "12 (sh) Z 1" it is at 6 and the state at 8.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

TEST(Child, OutputsArriveOnTheirOwnPipesAndTheExitCodeIsKept) {
  Child child = sh("echo to-out; echo to-err >&2; exit 3");
  const Fd out = child.take_stdout();
  const Fd err = child.take_stderr();
  EXPECT_EQ(read_all(out), "to-out\n");
  EXPECT_EQ(read_all(err), "to-err\n");
  EXPECT_EQ(child.reap(), (ExitStatus{3, std::nullopt}));
}

TEST(Child, ReadsNothingAndInheritsNoDescriptorOfOurs) {
  // A descriptor opened without close-on-exec, as a library might leave one.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // The child replaces 0 to 2 anyway, so only a number from 3 up shows whether a leaked descriptor
  // was closed.
  ASSERT_GE(leaked, 3);
  const std::string n = std::to_string(leaked);
  // cat returns at once only if the input is at its end, so the first line proves that nothing can
  // be read. $$ is the shell's own id, whose descriptors are then looked up.
  Child child = sh("cat; echo \"stdin ended\"; [ -e /proc/$$/fd/" + n + " ] && echo leaked || echo closed");
  const Fd out = child.take_stdout();
  EXPECT_EQ(read_all(out), "stdin ended\nclosed\n");
  (void)child.reap();
  ::close(leaked);
}

TEST(Child, LeadsAProcessGroupOfItsOwn) {
  Child child = sh("sleep 30");
  // No wait is needed before this check: spawn returns after the exec, and the group is set before
  // it. Dropping the child at the end of the test kills the sleep.
  EXPECT_EQ(::getpgid(static_cast<pid_t>(child.pid())), static_cast<pid_t>(child.pid()));
  EXPECT_NE(::getpgid(static_cast<pid_t>(child.pid())), ::getpgrp());
}

TEST(Child, EnvironmentPairsAreSetOverOursInOrder) {
  ::setenv("CV_PROCESS_TEST_INHERITED", "from-us", 1);
  auto child = spawn({"sh",
                      {"-c", "echo \"$CV_PROCESS_TEST_INHERITED $CV_ADDED $CV_TWICE\""},
                      {{"CV_ADDED", "added"}, {"CV_TWICE", "first"}, {"CV_TWICE", "second"}}});
  ASSERT_TRUE(child) << child.error().message();
  const Fd out = child->take_stdout();
  EXPECT_EQ(read_all(out), "from-us added second\n");
  ::unsetenv("CV_PROCESS_TEST_INHERITED");
}

TEST(Child, WaitingForTheEndKeepsTheIdTakenUntilReaped) {
  Child child = sh("exit 0");
  ASSERT_TRUE(child.wait_ended());
  // Copied before reap, which sets the child's own id to 0.
  const std::uint32_t pid = child.pid();
  EXPECT_EQ(state_of(pid), 'Z');
  EXPECT_EQ(child.reap(), (ExitStatus{0, std::nullopt}));
  EXPECT_EQ(state_of(pid), 0);
  EXPECT_EQ(child.pid(), 0u);
}

TEST(Child, ADroppedChildIsKilledWithItsGroupAndReaped) {
  std::uint32_t pid = 0;
  std::uint32_t grandchild = 0;
  {
    // The shell prints the id of its background sleep, which shares its group. One line is read
    // instead of the whole output, as the pipe stays open while the sleeps run.
    Child child = sh("sleep 100 & echo $!; sleep 100");
    pid = child.pid();
    const Fd out = child.take_stdout();
    std::string line;
    char c;
    while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
    grandchild = static_cast<std::uint32_t>(std::stoul(line));
  }
  // The destructor has waited for the child by now, so not even a zombie is left.
  EXPECT_EQ(state_of(pid), 0);
  // The orphaned grandchild is reaped by whoever adopts it; it must not run on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (state_of(grandchild) != 0 && state_of(grandchild) != 'Z' && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const char left = state_of(grandchild);
  EXPECT_TRUE(left == 0 || left == 'Z') << left;
}

TEST(Child, StartsWithTheMaskItWasGivenWhileOursStaysNarrow) {
  // The strict 077 differs from the 022 given to children, so the printed 0022 cannot be our own
  // mask passed on.
  const mode_t ours = ::umask(077);
  set_child_umask(022);
  Child child = sh("umask");
  const Fd out = child.take_stdout();
  EXPECT_EQ(read_all(out), "0022\n");
  (void)child.reap();
  // umask returns the old value as it sets the new, so this one call checks that spawn left our
  // mask alone and restores the first one.
  EXPECT_EQ(::umask(ours), 077U);
}

TEST(Child, StartFailuresAreTheSystemsErrors) {
  // A bare name fails in the PATH search, before any fork.
  const auto missing = spawn({"cv-no-such-program", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  const cv::testing::TempDir dir;
  const std::string text_file = (dir / "not-a-program").string();
  // Written without execute permission. Its path has slashes, so the search is skipped and the
  // error comes from execve in the child, through the report pipe.
  std::ofstream(text_file) << "#!/bin/sh\n";
  const auto not_a_program = spawn({text_file, {}, {}});
  ASSERT_FALSE(not_a_program);
  EXPECT_EQ(not_a_program.error(), std::errc::permission_denied);
}

TEST(FindProgram, TakesTheFirstAbsoluteEntryThatHoldsAProgram) {
  namespace fs = std::filesystem;
  const cv::testing::TempDir dir;
  const fs::path& root = dir.path();
  fs::create_directories(root / "plain");
  fs::create_directories(root / "run");
  fs::create_directories(root / "later");
  for (const auto& p : {root / "plain" / "tool", root / "run" / "tool", root / "later" / "tool"})
    std::ofstream(p) << "#!/bin/sh\n";
  // Only run and later get the execute bit; plain/tool stays a file that exists but may not run.
  fs::permissions(root / "run" / "tool", fs::perms::owner_all);
  fs::permissions(root / "later" / "tool", fs::perms::owner_all);
  // A folder of the same name below where we run, which must never be searched.
  const fs::path cwd = fs::current_path();
  // From here "rel" names a real folder with a runnable tool, so a search that accepted relative
  // entries would find it and fail the case.
  fs::current_path(root);
  fs::create_directories("rel");
  std::ofstream("rel/tool") << "#!/bin/sh\n";
  fs::permissions("rel/tool", fs::perms::owner_all);

  const std::string run = (root / "run").string();
  const std::string later = (root / "later").string();
  const std::string plain = (root / "plain").string();
  struct Case {
    const char* name;
    std::string path;
    cv::expected<std::string, std::error_code> found;
  };
  const auto enoent = cv::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  const auto eacces = cv::unexpected(std::make_error_code(std::errc::permission_denied));
  const Case cases[] = {
      {"the first absolute entry with the program wins", run + ":" + later, run + "/tool"},
      {"a trailing slash is not doubled", run + "/", run + "/tool"},
      {"empty entries are skipped, not read as here", "::" + later, later + "/tool"},
      {"relative entries are skipped", "rel:./rel:" + later, later + "/tool"},
      {"a file that may not run is passed over", plain + ":" + later, later + "/tool"},
      {"only files that may not run", plain, eacces},
      {"nowhere", "rel::", enoent},
  };
  for (const auto& c : cases) EXPECT_EQ(find_program("tool", c.path), c.found) << c.name;

  // The working folder belongs to the whole test process, so it is put back before the temporary
  // tree goes.
  fs::current_path(cwd);
}

}  // namespace
}  // namespace cv::process
