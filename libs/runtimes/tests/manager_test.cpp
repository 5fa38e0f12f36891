/*
 * Covers what the back ends have in common: the names of job actions, the answers of a manager
 * that adds nothing of its own, and the CommandRunner through which programs are run. The runner
 * tests start a real sh and check that output, time limit and cancel all go through the JobControl
 * the caller holds.
 */
#include "cv/runtimes/manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "cv/testing/temp_dir.hpp"
#include "fake_manager.hpp"

namespace cv::runtimes {
namespace {

using namespace std::chrono_literals;

TEST(VersionManager, JobActionsGoByTheirWireNames) {
  struct Case {
    JobAction action;
    const char* name;
  };
  const Case cases[] = {
      {JobAction::Install, "install"},
      {JobAction::Uninstall, "uninstall"},
      {JobAction::SetDefault, "set_default"},
      {JobAction::InstallManager, "install_manager"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(job_action_name(c.action), c.name);
    EXPECT_EQ(parse_job_action(c.name), c.action) << c.name;
  }
  // Parsing is exact: an unknown name and one with a capital letter both give no action.
  EXPECT_EQ(parse_job_action("upgrade"), std::nullopt);
  EXPECT_EQ(parse_job_action("Install"), std::nullopt);
}

TEST(VersionManager, ABackEndThatKeepsTheDefaultsHasNoneOfTheOptionalOperations) {
  const testing::PlainManager plain;
  JobControl control;
  const CommandRunner runner(control);
  EXPECT_FALSE(plain.project_command("/work/app", "1.22.0").has_value());
  EXPECT_FALSE(plain.free_input());
  EXPECT_FALSE(plain.check_updates(runner).has_value());
  EXPECT_FALSE(plain.upgrade_command("1.22.0").has_value());
}

TEST(VersionManager, TheCommandRunnerRunsUnderTheCallersControlAndCallback) {
  JobControl control;
  std::vector<std::string> lines;
  // The callback gets each line without its line break, while the text returned by run keeps them.
  const CommandRunner runner(control, [&](std::string_view l) { lines.emplace_back(l); });
  const auto listed = runner.run(tool_command("sh", {"-c", "echo 20.11.1; echo 18.19.0"}));
  ASSERT_TRUE(listed) << listed.error().debug();
  EXPECT_EQ(*listed, "20.11.1\n18.19.0\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"20.11.1", "18.19.0"}));

  // The limit is set after the runner was made and still holds for its next run, so the runner has
  // to look at the caller's control and not at an early copy.
  control.limit = 300ms;
  // With exec the sleep takes the place of the shell, so ending the started process leaves no
  // child asleep.
  const auto slow = runner.run(tool_command("sh", {"-c", "exec sleep 30"}));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), RuntimesError(RuntimesError::Failed{"sh took too long", std::nullopt, true}));
}

TEST(VersionManager, ACancelBeforeTheProgramStartsRunsNothing) {
  cv::testing::TempDir tmp;
  const auto marker = tmp / "ran";
  // The second sh becomes $0 and the marker's path $1. The script creates that file, so its
  // absence shows that the shell never ran.
  const auto command = tool_command("sh", {"-c", ": > \"$1\"", "sh", marker.string()});
  JobControl control;
  const CommandRunner runner(control);
  cancel_job(control);  // a picker closed while the listing still looked for its System
  // All three runs come after a single cancel, so the first refusal must not use the cancel up.
  for (const auto& ran : {runner.run(command), runner.run(command, {}), runner.run_stdout(command)}) {
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().is<RuntimesError::Cancelled>()) << ran.error().debug();
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace cv::runtimes
