/*
 * Checks which ids may be signalled, how far a signal to a process or to its group reaches, and
 * when an id stops existing. The refusals are tried with harmless signal 0, the rest on real
 * children started with sh.
 */
#include "cv/process/signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <limits>

#include "read_all.hpp"

namespace cv::process {
namespace {

using test::sh;

TEST(Signals, OnlyIdsOfSingleProcessesAreSignalled) {
  struct Case {
    const char* name;
    std::uint32_t pid;
    bool single;
  };
  const Case cases[] = {
      {"0 is our own group", 0, false},
      {"1 is init, and -1 every process", 1, false},
      {"2 is a process", 2, true},
      {"the largest pid_t is a process", 2147483647u, true},
      {"one more is negative as pid_t", 2147483648u, false},
      {"the largest id is -1 as pid_t", 4294967295u, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_single_process_id(c.pid), c.single) << c.name;
    // The accepted ids, 2 and 2147483647, are not signalled: whether such a process exists depends
    // on the machine.
    if (c.single) continue;
    // Signal 0 checks without sending, so a missing refusal cannot harm here.
    EXPECT_EQ(send_signal(c.pid, 0).error(), std::errc::invalid_argument) << c.name;
    EXPECT_EQ(signal_group(c.pid, 0).error(), std::errc::invalid_argument) << c.name;
  }
}

TEST(Signals, ASignalEndsTheProcessAndAGroupSignalItsChildrenToo) {
  Child alone = sh("sleep 30");
  ASSERT_TRUE(send_signal(alone.pid(), SIGTERM));
  // The status carries the signal twice, as the code 128 + 15 = 143 and as the signal itself.
  EXPECT_EQ(alone.reap(), (ExitStatus{128 + SIGTERM, SIGTERM}));

  // sh waits for its child; only a signal to the group reaches both.
  Child group = sh("sleep 30; echo after");
  ASSERT_TRUE(signal_group(group.pid(), SIGKILL));
  EXPECT_EQ(group.reap(), (ExitStatus{128 + SIGKILL, SIGKILL}));
}

TEST(Signals, AProcessExistsUntilItIsReaped) {
  EXPECT_TRUE(process_exists(static_cast<std::uint32_t>(::getpid())));
  EXPECT_TRUE(process_exists(1));
  EXPECT_FALSE(process_exists(0));
  EXPECT_FALSE(process_exists(4294967295u));

  Child child = sh("exit 0");
  const std::uint32_t pid = child.pid();
  ASSERT_TRUE(child.wait_ended());
  // The child has ended but is unreaped, and a zombie still counts as existing. Only reap frees
  // the id, after which both calls below find nothing.
  EXPECT_TRUE(process_exists(pid));
  ASSERT_TRUE(child.reap());
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(send_signal(pid, SIGTERM).error(), std::errc::no_such_process);
}

}  // namespace
}  // namespace cv::process
