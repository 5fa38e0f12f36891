// The shell configuration the program is built with.
#include "config/shell_config.hpp"
#include "cv/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::app {
namespace {

TEST(ShellConfig, ProductPolicyAndUpdaterAreTheBuildsOwn) {
  const ShellConfig c = shell_config();
  EXPECT_EQ(c.product_name, "Corvantis");
  EXPECT_EQ(c.version, "0.9.0");
  EXPECT_EQ(c.app_identifier, "app.corvantis.desktop");
  EXPECT_EQ(c.content_security_policy, "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
  EXPECT_EQ(c.content_security_policy.size(), 74u);
  ASSERT_EQ(c.updater.endpoints.size(), 2u);
  for (const auto& endpoint : c.updater.endpoints) {
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/update.json")) << endpoint;
    // The addresses must be final text, so an opening brace, as a template's placeholder has,
    // fails here.
    EXPECT_EQ(endpoint.find('{'), std::string::npos) << endpoint;
  }
  EXPECT_NE(c.updater.endpoints[0], c.updater.endpoints[1]);
  EXPECT_EQ(c.updater.install_mode, "passive");
  // A build may carry no key, and then there is nothing to check; a key that is there has to read
  // without a problem.
  if (!c.updater.pubkey.empty()) {
    EXPECT_EQ(update_pubkey_problem(c.updater.pubkey), std::nullopt);
  }
}

// One window's settings as a flat row, so that a single comparison covers all windows and their
// order. Rows are filled by position and ten of the fields are bools in a row: a change of order
// here must be made in both lists below, as the compiler accepts two swapped flags.
struct WindowRow {
  std::string label, title, path;
  double width, height;
  bool resizable, decorations, always_on_top, skip_taskbar, center, focus, shadow, drag_drop, paint_ahead, program_icon;
  friend bool operator==(const WindowRow&, const WindowRow&) = default;
};

TEST(ShellConfig, ThreeWindowsInOrderEachAsItIsMeantToLook) {
  using Row = WindowRow;
  std::vector<Row> rows;
  const ShellConfig config = shell_config();
  ASSERT_TRUE(config.default_window_icon);
  for (const auto& w : config.windows) {
    // The last flag is worked out, not copied: it is true just when the window has an icon whose
    // pixels equal the default icon's.
    rows.push_back({w.label, w.title, w.path, w.width, w.height, w.resizable, w.decorations, w.always_on_top,
                    w.skip_taskbar, w.center, w.focus, w.shadow, w.drag_drop_enabled, w.paint_ahead,
                    w.icon && w.icon->pixels == config.default_window_icon->pixels});
  }
  // The two popups are fixed in size, undecorated, on top and off the taskbar, the reverse of the
  // main window. Their flags differ from each other in paint_ahead alone.
  const std::vector<Row> expected = {
      {"main", "Corvantis", "index.html", 900, 600, true, true, false, false, true, true, true, true, false, true},
      {"note-popup", "Quick note", "index.html", 480, 140, false, false, true, true, true, true, true, true, false,
       true},
      {"clip-popup", "Clipboard", "index.html", 520, 420, false, false, true, true, true, true, true, true, true, true},
  };
  EXPECT_EQ(rows, expected);
}

TEST(ShellConfig, TheContextHoldsTheConfigurationThePermissionsAndTheWebFiles) {
  // The stored entry has 11 bytes: three before the text, the 7 of the page and one after it.
  // file() has to give back the 7 alone, so the last check shows that the stored form is undone on
  // reading.
  static constexpr EmbeddedAsset page[] = {{"/index.html", {"\x0b\x03\x80<p></p>\x03", 11}}};
  const EmbeddedAssets table{page, {}, {}};
  auto context = generated_context(table);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->config.windows.size(), 3u);
  ASSERT_TRUE(context->authority);
  EXPECT_TRUE(context->authority->allows("plugin:window|hide", "clip-popup", true));
  ASSERT_TRUE(context->assets);
  EXPECT_EQ(context->assets->file("/index.html"), "<p></p>");
}

// The public-key file as `minisign -G` wrote it: a comment of 55 characters, then the key line.
constexpr std::string_view kMinisignKeyFile =
    "untrusted comment: minisign public key CF0BF23FF0DF7E50\n"
    "RWRQft/wP/ILz8WRy1mRgC8lch0uxWtK3f81OEGzGc7QjQX95qkHubIX\n";
constexpr std::string_view kKeyLine = "RWRQft/wP/ILz8WRy1mRgC8lch0uxWtK3f81OEGzGc7QjQX95qkHubIX";

TEST(ShellConfig, TheUpdateKeyIsReadAsTheUpdaterReadsMinisignKeyFiles) {
  // 55 characters of comment and 56 of key, each with its line end: 55 + 1 + 56 + 1 = 113.
  ASSERT_EQ(kMinisignKeyFile.size(), 113u);
  struct Case {
    std::string name;
    std::string pubkey;
    std::optional<std::string> problem;
  };
  const std::string bad = "Invalid encoding in minisign data";
  // The setting is the base64 of the whole key file, so the bare key line fails although it is
  // base64 itself. The line cut at 52 characters is still whole groups of four and decodes to 39
  // bytes where the full 56 give 42: its length is what fails.
  const std::vector<Case> cases = {
      {"the file minisign wrote", base64::encode(kMinisignKeyFile), std::nullopt},
      {"saved with CRLF line ends", base64::encode("untrusted comment: key\r\n" + std::string(kKeyLine) + "\r\n"),
       std::nullopt},
      {"without a last line end", base64::encode("untrusted comment: any comment\n" + std::string(kKeyLine)),
       std::nullopt},
      {"no base64", "not base64!", bad},
      {"the key line alone", std::string(kKeyLine), bad},
      {"no comment", base64::encode("trusted comment: x\n" + std::string(kKeyLine) + "\n"), bad},
      {"a third line", base64::encode(std::string(kMinisignKeyFile) + "more\n"), bad},
      {"a key line cut short", base64::encode("untrusted comment: x\n" + std::string(kKeyLine.substr(0, 52)) + "\n"),
       bad},
      {"another algorithm",
       base64::encode("untrusted comment: x\nRUQBI0VniavN7xESM0RVZneImaq7zN3u/wARIjNEVWZ3iJmqu8zd7v8A\n"),
       "This signature algorithm is not supported by this implementation"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_pubkey_problem(c.pubkey), c.problem) << c.name;
}

TEST(ShellConfig, AKeyThatDoesNotReadIsLeftOutAndTheProgramStartsWithoutIt) {
  constexpr std::string_view endpoints[] = {"https://a.example/update.json", "https://b.example/update.json"};
  const UpdaterSettings good = updater_settings(endpoints, base64::encode(kMinisignKeyFile));
  EXPECT_EQ(good.endpoints,
            (std::vector<std::string>{"https://a.example/update.json", "https://b.example/update.json"}));
  EXPECT_EQ(good.pubkey, base64::encode(kMinisignKeyFile));
  EXPECT_EQ(good.pubkey_problem, std::nullopt);
  EXPECT_EQ(good.install_mode, "passive");

  // A key that does not read is dropped and its reason kept in pubkey_problem, while both
  // endpoints stay.
  const UpdaterSettings bad = updater_settings(endpoints, "bm90IGEga2V5");
  EXPECT_EQ(bad.endpoints.size(), 2u);
  EXPECT_EQ(bad.pubkey, "");
  EXPECT_EQ(bad.pubkey_problem, "Invalid encoding in minisign data");

  const UpdaterSettings none = updater_settings(endpoints, "");
  EXPECT_EQ(none.pubkey, "");
  EXPECT_EQ(none.pubkey_problem, std::nullopt) << "a build without a key has nothing wrong with it";
}

}  // namespace
}  // namespace cv::app
