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
    EXPECT_EQ(endpoint.find('{'), std::string::npos) << endpoint;
  }
  EXPECT_NE(c.updater.endpoints[0], c.updater.endpoints[1]);
  EXPECT_EQ(c.updater.install_mode, "passive");
  if (!c.updater.pubkey.empty()) {
    EXPECT_EQ(update_pubkey_problem(c.updater.pubkey), std::nullopt);
  }
}

struct WindowRow {
  std::string label, title, path;
  double width, height;
  bool resizable, decorations, always_on_top, skip_taskbar, center, focus, shadow, drag_drop, program_icon;
  friend bool operator==(const WindowRow&, const WindowRow&) = default;
};

TEST(ShellConfig, ThreeWindowsInOrderEachAsItIsMeantToLook) {
  using Row = WindowRow;
  std::vector<Row> rows;
  const ShellConfig config = shell_config();
  ASSERT_TRUE(config.default_window_icon);
  for (const auto& w : config.windows) {
    rows.push_back({w.label, w.title, w.path, w.width, w.height, w.resizable, w.decorations, w.always_on_top,
                    w.skip_taskbar, w.center, w.focus, w.shadow, w.drag_drop_enabled,
                    w.icon && w.icon->pixels == config.default_window_icon->pixels});
  }
  const std::vector<Row> expected = {
      {"main", "Corvantis", "index.html", 900, 600, true, true, false, false, true, true, true, true, true},
      {"note-popup", "Quick note", "index.html", 480, 140, false, false, true, true, true, true, true, true, true},
      {"clip-popup", "Clipboard", "index.html", 520, 420, false, false, true, true, true, true, true, true, true},
  };
  EXPECT_EQ(rows, expected);
}

TEST(ShellConfig, TheContextHoldsTheConfigurationThePermissionsAndTheWebFiles) {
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

// A minisign public-key file as base64, made of its parts.
std::string pubkey_text(const std::string& comment, const std::string& key_line) {
  return base64::encode(comment + "\n" + key_line + "\n");
}

TEST(ShellConfig, TheUpdateKeyMustBeAMinisignPublicKeyFile) {
  const std::string comment = "untrusted comment: minisign public key: 0123456789ABCDEF";
  // Base64 of "Ed", an 8-byte key id and a 32-byte key: 42 bytes, 56 characters.
  const std::string key = "RWQBI0VniavN7xESM0RVZneImaq7zN3u/wARIjNEVWZ3iJmqu8zd7v8A";
  ASSERT_EQ(comment.size(), 56u);
  ASSERT_EQ(key.size(), 56u);
  ASSERT_EQ(pubkey_text(comment, key).size(), 152u);
  struct Case {
    std::string name;
    std::string pubkey;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {"a key file", pubkey_text(comment, key), std::nullopt},
      {"no base64", "not base64!", "not standard base64"},
      {"too short", pubkey_text("untrusted comment: x", key), "decodes to 78 bytes, not 114"},
      {"a lower-case key id", pubkey_text("untrusted comment: minisign public key: 0123456789abcdef", key),
       "the comment does not end in the key id"},
      {"no comment", pubkey_text("trusted comment: minisign public key: 0123456789ABCDEF12", key),
       "the first line is no comment"},
      {"another algorithm", pubkey_text(comment, "RUQBI0VniavN7xESM0RVZneImaq7zN3u/wARIjNEVWZ3iJmqu8zd7v8A"),
       "the key is not an Ed25519 key"},
      {"a key line that is no base64", pubkey_text(comment, std::string(55, 'A') + "!"),
       "the key line is not the base64 of 42 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_pubkey_problem(c.pubkey), c.problem) << c.name;
}

}  // namespace
}  // namespace cv::app
