/*
 * Holds real children by descriptor and checks signalling, waiting and refusal. The Child still
 * has to reap them, since a hold only watches and signals.
 */
#include "cv/process/held.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "read_all.hpp"

namespace cv::process {
namespace {

using namespace std::chrono_literals;
using test::sh;

TEST(HeldProcess, ASignalReachesTheHeldProcessWhileItRuns) {
  // exec puts sleep in the shell's place under the same id, so the signal meets the sleep itself.
  Child child = sh("exec sleep 30");
  auto held = HeldProcess::hold(child.pid());
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_EQ(held->pid(), child.pid());
  EXPECT_FALSE(held->ended_within(0ms));
  ASSERT_TRUE(held->signal(SIGTERM));
  EXPECT_TRUE(held->ended_within(30s));
  EXPECT_EQ(child.reap(), (ExitStatus{128 + SIGTERM, SIGTERM}));
}

TEST(HeldProcess, OnceTheHeldProcessIsCollectedNoSignalLeavesTheHold) {
  Child child = sh("exit 3");
  // Works even if the shell has already exited, because an unreaped child keeps its id.
  auto held = HeldProcess::hold(child.pid());
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_EQ(child.reap(), (ExitStatus{3, std::nullopt}));
  // Its id is free now and may name another process; the hold names none.
  EXPECT_TRUE(held->ended_within(0ms));
  EXPECT_EQ(held->signal(SIGKILL), cv::unexpected(std::make_error_code(std::errc::no_such_process)));
}

TEST(HeldProcess, IdsThatNameNoSingleProcessAreNotHeld) {
  // 2147483648 is one more than the largest pid_t. These are refused before the system is asked.
  for (const std::uint32_t pid : {0u, 1u, 2147483648u, 4294967295u})
    EXPECT_EQ(HeldProcess::hold(pid).error(), std::make_error_code(std::errc::invalid_argument)) << pid;
  Child child = sh("exit 0");
  const std::uint32_t pid = child.pid();
  ASSERT_TRUE(child.reap());
  const auto gone = HeldProcess::hold(pid);
  // Another process may have been given the id in between, rarely.
  if (!gone) {
    EXPECT_EQ(gone.error(), std::make_error_code(std::errc::no_such_process));
  }
}

}  // namespace
}  // namespace cv::process
