/*
 * Runs the settings functions against a real database file in a temporary folder, checking both
 * what they return and the exact JSON text left in the row. The fixture opens the database and
 * then holds its connection lock, so test bodies share one guarded connection through conn().
 * Typed reads and writes go through JSON; put_setting_text and get_setting_text handle the stored
 * text as it is, which lets a test plant a malformed value or see what a typed write left.
 * Failures are expected back as returned errors, Json for bad content and Db for trouble in
 * SQLite.
 */
#include "cv/core/settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include <map>
#include <vector>

#include "cv/core/db.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::core {
namespace {

// Members are destroyed in reverse order, so the guard goes before the database it was taken from,
// and the folder goes last. Keep the declarations in this order.
class Settings : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so conn() is not reached with an empty
  // guard.
  void SetUp() override {
    auto opened = Database::open(dir_ / "settings.db", {});
    ASSERT_TRUE(opened) << opened.error().text();
    db_.emplace(std::move(*opened));
    // The lock is taken on the database in its final place in db_, not on the local it was moved
    // from.
    auto guard = lock_connection(*db_);
    ASSERT_TRUE(guard);
    guard_.emplace(std::move(*guard));
  }
  Connection& conn() { return guard_->connection(); }
  // Takes the outer result for granted, so use it where the read itself must succeed. An empty
  // optional means there is no row.
  std::optional<std::string> raw(std::string_view key) { return *get_setting_text(conn(), key); }

  cv::testing::TempDir dir_;
  std::optional<Database> db_;
  std::optional<ConnectionGuard> guard_;
};

TEST_F(Settings, AbsentKeyReadsNoneAndWritesNothing) {
  auto v = get_setting<bool>(conn(), "clipboard.paused");
  // Two layers: the result says the read worked, the optional inside it says whether a row exists.
  ASSERT_TRUE(v);
  EXPECT_FALSE(*v);
  EXPECT_FALSE(raw("clipboard.paused"));
}

TEST_F(Settings, DefaultIsStoredOnceThenReadBack) {
  EXPECT_EQ(*get_setting_or_default<std::string>(conn(), "k", "first"), "first");
  EXPECT_EQ(raw("k"), "\"first\"");
  // A different default this time, so the answer shows whether it came from the row or from the
  // argument.
  EXPECT_EQ(*get_setting_or_default<std::string>(conn(), "k", "second"), "first");
  EXPECT_EQ(raw("k"), "\"first\"");
}

TEST_F(Settings, ValuesRoundTripInTheirJsonForms) {
  // An empty optional is stored as a row holding null, which is not the same as having no row.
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
  // Columns count from 1. In "true x" the stray x is the sixth character; in "tru" the input ends
  // after the third; the quoted "true" is six characters long with its quotes, and the error names
  // its end.
  const Case cases[] = {
      {"1", "json error: invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"\"true\"", "json error: invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {"true x", "json error: trailing characters at line 1 column 6"},
      {"tru", "json error: EOF while parsing a value at line 1 column 3"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(put_setting_text(conn(), "ai.tray", c.stored));
    // The second read shows that the first failure neither repaired nor removed the row.
    for (int read = 0; read < 2; ++read) {
      auto v = get_setting<bool>(conn(), "ai.tray");
      ASSERT_FALSE(v) << c.stored;
      EXPECT_TRUE(v.error().is<CoreError::Json>());
      EXPECT_EQ(v.error().text(), c.display);
    }
    EXPECT_EQ(raw("ai.tray"), c.stored);
    // get_setting_or_default returns the error and stores no default.
    EXPECT_FALSE(get_setting_or_default<bool>(conn(), "ai.tray", true));
    EXPECT_EQ(raw("ai.tray"), c.stored);
  }
  // A typed write replaces the malformed row without having to read it first.
  ASSERT_TRUE(set_setting(conn(), "ai.tray", true));
  EXPECT_EQ(**get_setting<bool>(conn(), "ai.tray"), true);
}

TEST_F(Settings, NumbersBeyondTheDoubleRangeAreJsonErrorsAndPoisonNothing) {
  struct Case {
    const char* name;
    const char* stored;
    // Each case decodes into another type, so the reader is held behind one common signature.
    std::function<Result<void>(Connection&)> read;
    const char* display;
  };
  // The tag argument carries T into the generic lambda, which returns a reader for that type. The
  // reader drops the value and passes on only success or the error.
  auto reads = []<class T>(std::type_identity<T>) {
    return [](Connection& c) -> Result<void> {
      auto v = get_setting<T>(c, "k");
      if (!v) return cv::unexpected(v.error());
      return {};
    };
  };
  // A double ends near 1.8e308, so 1e400 does not fit. The column is that of the number's last
  // digit: in [1.5,1e400] the number spans columns 6 to 10.
  const Case cases[] = {
      {"an untyped object member", R"({"x":1e400})", reads(std::type_identity<json::Value>()),
       "json error: number out of range at line 1 column 10"},
      {"an untyped negative number", "-1e400", reads(std::type_identity<json::Value>()),
       "json error: number out of range at line 1 column 6"},
      {"a typed float", "[1.5,1e400]", reads(std::type_identity<std::vector<double>>()),
       "json error: number out of range at line 1 column 10"},
      {"an optional integer", "1e400", reads(std::type_identity<std::optional<std::int64_t>>()),
       "json error: number out of range at line 1 column 5"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(put_setting_text(conn(), "k", c.stored));
    for (int read = 0; read < 2; ++read) {
      auto r = c.read(conn());
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().is<CoreError::Json>()) << c.name;
      EXPECT_EQ(r.error().text(), c.display) << c.name;
    }
    EXPECT_EQ(raw("k"), c.stored) << c.name;
  }
  // The failed reads ended as values: the lock is released unpoisoned.
  guard_.reset();
  // The fixture's guard is empty from here on, so conn() must not be used any more in this test.
  auto again = lock_connection(*db_);
  ASSERT_TRUE(again) << again.error().text();
}

TEST_F(Settings, TextThatIsNotUtf8IsAJsonErrorAndStoresNothing) {
  struct Case {
    const char* name;
    std::function<Result<void>(Connection&)> write;
  };
  // In order: 0x80 has no lead byte; C0 AF spells 0x2F in two bytes instead of one; ED A0 80 would
  // be U+D800; C3 announces a second byte that never comes. The last two cases put the bad byte
  // inside a container, once as a key and once after a valid element.
  const Case cases[] = {
      {"a lone continuation byte", [](Connection& c) { return set_setting(c, "k", std::string("\x80")); }},
      {"an overlong encoding of a slash", [](Connection& c) { return set_setting(c, "k", std::string("a\xc0\xaf")); }},
      {"an encoded surrogate", [](Connection& c) { return set_setting(c, "k", std::string("\xed\xa0\x80")); }},
      {"a cut-off sequence", [](Connection& c) { return set_setting(c, "k", std::string("caf\xc3")); }},
      {"a map key",
       [](Connection& c) {
         return set_setting(c, "k", std::map<std::string, bool>{{"\xff", true}});
       }},
      {"a member of a list",
       [](Connection& c) {
         return set_setting(c, "k", std::vector<std::string>{"ok", "\xfe"});
       }},
  };
  for (const auto& c : cases) {
    auto r = c.write(conn());
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().is<CoreError::Json>()) << c.name;
    EXPECT_EQ(r.error().text(), "json error: invalid unicode code point in the value to write") << c.name;
    // No case leaves a row behind, which is why they can all share the key.
    EXPECT_FALSE(raw("k")) << c.name;
  }
  // An earlier value stays as it was.
  ASSERT_TRUE(set_setting(conn(), "k", std::string("café")));
  EXPECT_FALSE(set_setting(conn(), "k", std::string("\xff")));
  EXPECT_EQ(**get_setting<std::string>(conn(), "k"), "café");
}

TEST_F(Settings, NonTextValueIsADbError) {
  // x'35' is a blob whose single byte is the character 5. Read as text it would parse as the
  // integer 5, so the error can only come from the column's type.
  ASSERT_TRUE(conn().execute_batch("INSERT INTO settings (key, value) VALUES ('n', x'35')"));
  auto v = get_setting<std::int64_t>(conn(), "n");
  ASSERT_FALSE(v);
  EXPECT_TRUE(v.error().is<CoreError::Db>());
}

TEST_F(Settings, SqlFailureIsADbError) {
  // The connection itself stays usable; with the table gone, the read and the write both fail
  // inside SQLite.
  ASSERT_TRUE(conn().execute_batch("DROP TABLE settings"));
  auto v = get_setting<bool>(conn(), "x");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), "database error: no such table: settings");
  auto w = set_setting(conn(), "x", true);
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().is<CoreError::Db>());
}

}  // namespace
}  // namespace cv::core
