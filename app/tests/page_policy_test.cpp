/*
 * Runs page_policy over a table of configured policies and hash lists and compares the whole
 * header, so directive order, spacing and the place of each added source are all pinned. Script
 * hashes go to script-src, which is appended at the end when the policy has none, and style hashes
 * go to style-src where it stands.
 */
#include "config/page_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::app {
namespace {

TEST(PagePolicy, ScriptAndStyleHashesJoinTheirDirectivesWithSelf) {
  constexpr std::string_view configured = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
  const ScriptHash a{HashKind::script, "'sha256-A='"};
  const ScriptHash b{HashKind::script, "'sha256-B='"};
  const ScriptHash s{HashKind::style, "'sha256-S='"};
  struct Case {
    std::string name;
    std::string configured;
    std::vector<ScriptHash> hashes;
    std::string header;
  };
  // Two {a, a} hashes on "default-src 'self'" must give a single 'sha256-A='. A script-src made
  // from nothing starts with 'self', while one that already lists it does not get it again.
  const std::vector<Case> cases = {
      {"no hashes", std::string(configured), {}, std::string(configured)},
      {"script hashes make script-src",
       std::string(configured),
       {a, b},
       std::string(configured) + "; script-src 'self' 'sha256-A=' 'sha256-B='"},
      {"a style hash joins style-src",
       std::string(configured),
       {a, s},
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'sha256-S='; img-src 'self' data:; "
       "script-src 'self' 'sha256-A='"},
      {"an existing script-src gets 'self' once",
       "script-src 'self' 'wasm-unsafe-eval'",
       {a},
       "script-src 'self' 'wasm-unsafe-eval' 'sha256-A='"},
      {"a script-src without 'self' gets it", "script-src 'none'", {a}, "script-src 'none' 'self' 'sha256-A='"},
      {"blanks and empty directives",
       "  default-src   'self' ;; img-src data:  ",
       {a},
       "default-src 'self'; img-src data:; script-src 'self' 'sha256-A='"},
      {"a hash given twice", "default-src 'self'", {a, a}, "default-src 'self'; script-src 'self' 'sha256-A='"},
  };
  // EXPECT lets the loop go on after a mismatch, so the streamed name is what tells the rows
  // apart.
  for (const auto& c : cases) EXPECT_EQ(page_policy(c.configured, c.hashes), c.header) << c.name;
}

}  // namespace
}  // namespace cv::app
