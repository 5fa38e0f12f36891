/*
 * Checks that the home folder is chosen from a made-up table of variables and that the process's
 * real environment can be read. Each table row becomes a lookup through env_of, so the home cases
 * never depend on the machine.
 */
#include "cv/ai_usage/environment.hpp"

#include <gtest/gtest.h>

#include "env.hpp"

namespace cv::ai_usage {
namespace {

using testing::env_of;

TEST(HomeFolder, HomeOrElseUserProfileOnlyWhenHomeIsUnset) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::optional<std::filesystem::path> home;
  };
  const Case cases[] = {
      {"HOME is the home folder", {{"HOME", "/home/ana"}, {"USERPROFILE", "/users/ana"}}, "/home/ana"},
      {"USERPROFILE stands in for an unset HOME", {{"USERPROFILE", "/users/ana"}}, "/users/ana"},
      {"a set but empty HOME gives none, never USERPROFILE",
       {{"HOME", ""}, {"USERPROFILE", "/users/ana"}},
       std::nullopt},
      {"an empty USERPROFILE gives none", {{"USERPROFILE", ""}}, std::nullopt},
      {"neither set gives none", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(home_folder(env_of(c.vars)), c.home) << c.name;
}

TEST(ProcessEnv, TellsAnUnsetVariableFromASetOne) {
  const EnvLookup env = process_env();
  // This relies on the test runner having PATH set; a run with an emptied environment fails here.
  EXPECT_TRUE(env("PATH").has_value());
  EXPECT_FALSE(env("CV_AI_USAGE_TEST_VARIABLE_NOBODY_SETS").has_value());
}

}  // namespace
}  // namespace cv::ai_usage
