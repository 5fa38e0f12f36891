#include "cv/core/settings.hpp"

#include <gtest/gtest.h>

#include "cv/core/db.hpp"

namespace cv::core {
namespace {

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(":memory:", {});
    ASSERT_TRUE(opened) << opened.error().display();
    db_.emplace(std::move(*opened));
    auto guard = lock_connection(*db_);
    ASSERT_TRUE(guard);
    guard_.emplace(std::move(*guard));
  }
  Connection& conn() { return guard_->connection(); }
  std::optional<std::string> raw(std::string_view key) { return *get_setting_text(conn(), key); }

  std::optional<Database> db_;
  std::optional<ConnectionGuard> guard_;
};

TEST_F(Settings, AbsentKeyReadsNoneAndWritesNothing) {
  auto v = get_setting<bool>(conn(), "clipboard.paused");
  ASSERT_TRUE(v);
  EXPECT_FALSE(*v);
  EXPECT_FALSE(raw("clipboard.paused"));
}

TEST_F(Settings, DefaultIsStoredOnceThenReadBack) {
  EXPECT_EQ(*get_setting_or_default<std::string>(conn(), "k", "first"), "first");
  EXPECT_EQ(raw("k"), "\"first\"");
  EXPECT_EQ(*get_setting_or_default<std::string>(conn(), "k", "second"), "first");
  EXPECT_EQ(raw("k"), "\"first\"");
}

TEST_F(Settings, ValuesRoundTripInTheirJsonForms) {
  ASSERT_TRUE(set_setting(conn(), "clipboard.paused_until", std::optional<std::int64_t>()));
  EXPECT_EQ(raw("clipboard.paused_until"), "null");
  auto none = get_setting<std::optional<std::int64_t>>(conn(), "clipboard.paused_until");
  ASSERT_TRUE(none && *none);  // a row is there ...
  EXPECT_FALSE(**none);        // ... holding none

  const std::string tricky = "say \"hi\" \\ bye\n";
  ASSERT_TRUE(set_setting(conn(), "clipboard.paste_token", tricky));
  EXPECT_EQ(raw("clipboard.paste_token"), R"("say \"hi\" \\ bye\n")");
  EXPECT_EQ(**get_setting<std::string>(conn(), "clipboard.paste_token"), tricky);

  ASSERT_TRUE(set_setting(conn(), "onboarding.done", true));
  ASSERT_TRUE(set_setting(conn(), "onboarding.done", false));  // upsert
  EXPECT_EQ(raw("onboarding.done"), "false");

  ASSERT_TRUE(delete_setting(conn(), "onboarding.done"));
  ASSERT_TRUE(delete_setting(conn(), "onboarding.done"));  // absent: no error
  EXPECT_FALSE(raw("onboarding.done"));
}

TEST_F(Settings, WrongShapeGivesJsonErrorOnEveryReadAndKeepsTheRow) {
  struct Case {
    const char* stored;
    const char* display;
  };
  const Case cases[] = {
      {"1", "json error: invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"\"true\"", "json error: invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {"true x", "json error: trailing characters at line 1 column 6"},
      {"tru", "json error: EOF while parsing a value at line 1 column 3"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(put_setting_text(conn(), "ai.tray", c.stored));
    for (int read = 0; read < 2; ++read) {
      auto v = get_setting<bool>(conn(), "ai.tray");
      ASSERT_FALSE(v) << c.stored;
      EXPECT_TRUE(v.error().is<CoreError::Json>());
      EXPECT_EQ(v.error().display(), c.display);
    }
    EXPECT_EQ(raw("ai.tray"), c.stored);
    // get_setting_or_default returns the error and stores no default.
    EXPECT_FALSE(get_setting_or_default<bool>(conn(), "ai.tray", true));
    EXPECT_EQ(raw("ai.tray"), c.stored);
  }
  ASSERT_TRUE(set_setting(conn(), "ai.tray", true));
  EXPECT_EQ(**get_setting<bool>(conn(), "ai.tray"), true);
}

TEST_F(Settings, NonTextValueIsADbError) {
  ASSERT_TRUE(conn().execute_batch("INSERT INTO settings (key, value) VALUES ('n', x'35')"));
  auto v = get_setting<std::int64_t>(conn(), "n");
  ASSERT_FALSE(v);
  EXPECT_TRUE(v.error().is<CoreError::Db>());
}

TEST_F(Settings, SqlFailureIsADbError) {
  ASSERT_TRUE(conn().execute_batch("DROP TABLE settings"));
  auto v = get_setting<bool>(conn(), "x");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().display(), "database error: no such table: settings");
  auto w = set_setting(conn(), "x", true);
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().is<CoreError::Db>());
}

}  // namespace
}  // namespace cv::core
