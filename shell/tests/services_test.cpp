/*
 * Checks two decisions that rest on plain text: which URLs may be handed to programs outside the
 * app, and which folders hold its data and logs. The folder cases pass in their own environment
 * lookup, so the results do not depend on the machine running them.
 */
#include <gtest/gtest.h>

#include <map>

#include "cv/shell/folders.hpp"
#include "cv/shell/services.hpp"

namespace cv::shell {
namespace {

TEST(ExternalUrl, OnlyWebMailAndPhoneSchemesLeaveTheApp) {
  // The scheme is compared without regard to case, and a good scheme is not enough: the last URL
  // is refused for its line break.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.org/a?b", true},
      {"HTTP://example.org", true},
      {"mailto:someone@example.org", true},
      {"tel:+123", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"app://localhost/index.html", false},
      {"-x", false},
      {"no-scheme", false},
      {"https://example.org/\nx", false},
  };
  for (const auto& [url, external] : cases) EXPECT_EQ(is_external_url(url), external) << url;
}

TEST(AppFolders, NamedFromTheIdentifierUnderXdgDataHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string data;  // empty: an error
  };
  const std::vector<Case> cases = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/dev.cv.app"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share/dev.cv.app"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/dev.cv.app"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // A relative XDG_DATA_HOME counts as unset, so the second case falls back to HOME; with
    // neither variable there is no folder.
    auto data = app_data_dir("dev.cv.app", env);
    auto logs = app_log_dir("dev.cv.app", env);
    if (c.data.empty()) {
      EXPECT_FALSE(data);
      continue;
    }
    ASSERT_TRUE(data) << data.error().text();
    EXPECT_EQ(*data, c.data);
    EXPECT_EQ(*logs, std::filesystem::path(c.data) / "logs");
  }
  // An identifier must name a single folder: ".." would climb out of the data directory and "a/b"
  // would add a level.
  for (std::string_view bad : {"", "..", "a/b"}) {
    EXPECT_FALSE(app_data_dir(bad, process_env())) << bad;
  }
}

}  // namespace
}  // namespace cv::shell
