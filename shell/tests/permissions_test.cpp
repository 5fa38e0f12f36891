/*
 * Checks the two steps that decide whether a window may call a built-in command: matching its
 * label against a pattern, then looking the command up in allowed and denied tables. The refusal
 * texts are compared whole, because pages receive them as answers.
 */
#include "cv/shell/permissions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::shell {
namespace {

TEST(WindowPatterns, MatchExactLabelsOrAnyRunForAStar) {
  struct Case {
    std::string pattern;
    std::string label;
    bool matches;
  };
  // A star also matches nothing, so "*" takes the empty label. In "n*p*p" the stars take "ote-"
  // and "opu" of "note-popup"; "n*p*x" fails because the label ends in p.
  const std::vector<Case> cases = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "clip-popup", true},
      {"*-popup", "note-popup", true},
      {"*-popup", "main", false},
      {"n*p*p", "note-popup", true},
      {"n*p*x", "note-popup", false},
      {"**", "x", true},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " " << c.label;
}

TEST(CommandAuthority, AllowsGrantedCommandsToMatchingWindowsOfOurOwnOriginOnly) {
  const CommandAuthority authority(CommandAuthority::Allowed{{"plugin:window|hide", {{"main", "clip-popup"}}},
                                                             {"plugin:event|listen", {{"*"}}},
                                                             {"plugin:window|close", {{"*"}}}},
                                   CommandAuthority::Denied{"plugin:window|close"});
  EXPECT_TRUE(authority.allows("plugin:window|hide", "clip-popup", true));
  EXPECT_FALSE(authority.allows("plugin:window|hide", "note-popup", true));
  // "main" is granted hide, so the false origin flag alone refuses this call.
  EXPECT_FALSE(authority.allows("plugin:window|hide", "main", false));
  EXPECT_TRUE(authority.allows("plugin:event|listen", "anything", true));
  // Denial wins over a grant to every window.
  EXPECT_FALSE(authority.allows("plugin:window|close", "main", true));
  // Names are compared whole: a granted "hide" does not cover "hidden".
  EXPECT_FALSE(authority.allows("plugin:window|hidden", "main", true));
  EXPECT_FALSE(CommandAuthority().allows("plugin:event|listen", "main", true));
  EXPECT_EQ(not_allowed_text("plugin:window|show"), "Command plugin:window|show not allowed by ACL");
  EXPECT_EQ(not_available_text("plugin:event|emit"), "plugin:event|emit is not available");
}

}  // namespace
}  // namespace cv::shell
