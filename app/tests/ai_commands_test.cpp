// The five AI-usage commands through the dispatcher on a real SQLite file.
#include <gtest/gtest.h>

#include "ai_usage/ai_usage.hpp"
#include "app_fixture.hpp"
#include "cv/core/settings.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/temp_dir.hpp"
#include "kernel/startup.hpp"

namespace cv::app {
namespace {

// Keeps the database in a file inside a temporary folder, so that a test can drop the whole state
// and read back what was really written.
class AiCommands : public test::AppFixture {
 protected:
  // EXPECT and not ASSERT, because a fatal assertion returns from the function and a constructor
  // does not allow that. The state is built only from a database that opened.
  AiCommands() {
    auto db = core::Database::open(database_file(), migration_modules());
    EXPECT_TRUE(db) << db.error().text();
    if (db) manage_state(std::move(*db));
  }
  std::filesystem::path database_file() const { return dir / "corvantis.db"; }

  // A key without a row gives "absent", which keeps it apart from a row whose text is "null", as a
  // cleared ring leaves behind.
  std::string stored(std::string_view key) {
    auto guard = core::lock_connection(state().db);
    return core::get_setting_text(guard->connection(), key)->value_or("absent");
  }
  // As the program starts again: the state and its connection go, the file is
  // opened afresh and its settings read as start-up reads them.
  AiUsageSettings restart() {
    // The old state has to go before the file is opened again, otherwise its connection would
    // still be there and this would be no real restart.
    app.manage(nullptr);
    auto db = core::Database::open(database_file(), migration_modules());
    EXPECT_TRUE(db) << db.error().text();
    if (!db) return {};
    AiUsageSettings settings;
    {
      // The guard lives in a block of its own so that the connection is unlocked before the
      // database is moved into the new state.
      auto guard = core::lock_connection(*db);
      EXPECT_TRUE(guard);
      if (guard) settings = load_ai_usage_settings(guard->connection());
    }
    manage_state(std::move(*db), {.ai_usage = settings});
    return settings;
  }
  // Writes the text straight into the settings table, past the commands and their argument checks,
  // so a test can store values the commands would reject.
  void put(std::string_view key, std::string_view text) {
    auto guard = core::lock_connection(state().db);
    ASSERT_TRUE(core::put_setting_text(guard->connection(), key, text));
  }
  int events() {
    int n = 0;
    for (const auto& e : shell.emitted()) n += e.event == "ai://usage";
    return n;
  }

  cv::testing::TempDir dir;
};

TEST_F(AiCommands, SettingsAreStoredAndReadBackAfterARestart) {
  // Nothing is stored yet, so these are the defaults: the tray on, no ring choice and no keychain
  // answer.
  EXPECT_EQ(
      call("ai_usage_get"),
      R"(ok {"providers":[],"updatedAt":null,"headline":null,"ringShows":null,"ring":null,"trayEnabled":true,"claudeKeychain":null})");
  EXPECT_EQ(call("ai_set_tray", R"({"enabled":false})"), "ok null");
  EXPECT_EQ(call("ai_set_ring", R"({"choice":{"provider":"codex","window":"five_hour"}})"), "ok null");
  EXPECT_EQ(call("ai_set_claude_keychain", R"({"on":true})"), "ok null");
  EXPECT_EQ(stored("ai.tray"), "false");
  EXPECT_EQ(stored("ai.ring"), R"({"provider":"codex","window":"five_hour"})");
  EXPECT_EQ(stored("ai.claudeKeychain"), "true");
  EXPECT_EQ(events(), 2) << "the tray and the ring announce themselves; the keychain waits for its refresh";
  auto settings = restart();
  EXPECT_FALSE(settings.tray_enabled);
  EXPECT_EQ(settings.ring, (RingChoice{"codex", "five_hour"}));
  EXPECT_EQ(settings.claude_keychain, true);
  EXPECT_EQ(call("ai_usage_get"),
            R"(ok {"providers":[],"updatedAt":null,"headline":null,"ringShows":null,)"
            R"("ring":{"provider":"codex","window":"five_hour"},"trayEnabled":false,"claudeKeychain":true})");

  // Clearing the choice overwrites its row with the text "null" and does not delete it; after a
  // restart that reads back as no choice.
  EXPECT_EQ(call("ai_set_ring", R"({"choice":null})"), "ok null");
  // A keychain switched off comes back after the restart as null, not as false, as the answer
  // further down shows.
  EXPECT_EQ(call("ai_set_claude_keychain", R"({"on":false})"), "ok null");
  EXPECT_EQ(stored("ai.ring"), "null");
  EXPECT_EQ(restart().ring, std::nullopt);
  EXPECT_EQ(
      call("ai_usage_get"),
      R"(ok {"providers":[],"updatedAt":null,"headline":null,"ringShows":null,"ring":null,"trayEnabled":false,"claudeKeychain":null})");
  // rfind with position 0 looks at the start of the text alone, so this checks for a rejection and
  // leaves its wording open.
  EXPECT_EQ(call("ai_set_tray", R"({"enabled":"yes"})").rfind("rejected ", 0), 0u);
}

TEST_F(AiCommands, UnreadableSettingsStartWithTheDefaults) {
  struct Case {
    std::string name;
    std::string tray, ring;
  };
  const Case cases[] = {
      {"a text and an object of the wrong shape", R"("yes")", R"({"provider":1})"},
      {"a number and the sequence form", "1", R"(["codex","five_hour"])"},
      {"not JSON at all", "{", "{"},
  };
  for (const auto& c : cases) {
    // Both rows are overwritten in each round, so a case does not depend on what the one before it
    // left in the file.
    put("ai.tray", c.tray);
    put("ai.ring", c.ring);
    const auto settings = restart();
    EXPECT_TRUE(settings.tray_enabled) << c.name;
    EXPECT_EQ(settings.ring, std::nullopt) << c.name;
  }
}

TEST_F(AiCommands, AFailingStoreAnswersInternalAndChangesNothing) {
  {
    // The trigger aborts inserts of keys that begin with "ai.", which makes the three commands
    // fail inside SQLite itself. The block ends the guard before the commands need the connection.
    auto guard = core::lock_connection(state().db);
    ASSERT_TRUE(
        guard->connection().execute_batch("CREATE TRIGGER no_ai BEFORE INSERT ON settings WHEN NEW.key LIKE 'ai.%' "
                                          "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END"));
  }
  // Taken as JSON so that one comparison covers the whole snapshot: a command that changed the
  // memory before its write failed would show up here.
  const auto before = json::to_json(usage_snapshot(state_of<AiUsageState>()));
  for (auto [name, args] : {std::pair{"ai_set_tray", R"({"enabled":false})"},
                            std::pair{"ai_set_ring", R"({"choice":{"provider":"a","window":"b"}})"},
                            std::pair{"ai_set_claude_keychain", R"({"on":true})"}}) {
    EXPECT_EQ(call(name, args), R"(rejected {"code":"internal","message":"database error: settings are read-only",)"
                                R"("reason":"storage_failed","values":{}})")
        << name;
  }
  EXPECT_EQ(json::to_json(usage_snapshot(state_of<AiUsageState>())), before);
  EXPECT_EQ(events(), 0);
}

TEST_F(AiCommands, SwitchingTheKeychainOffDropsClaudeAtOnce) {
  ai_tools->claude = records::ProviderUsage{"claude", "Claude", {}, {}, "live", {}, {}};
  ai_tools->codex = records::ProviderUsage{"codex", "Codex", {}, {}, "local", {}, "no_data"};
  // Claude has to be in the published list first, or its disappearance below would prove nothing.
  EXPECT_EQ(call("ai_usage_refresh").rfind(R"(ok {"providers":[{"provider":"claude")", 0), 0u);
  cv::testing::LogCapture log;
  EXPECT_EQ(call("ai_set_claude_keychain", R"({"on":false})"), "ok null");
  EXPECT_EQ(log.lines,
            std::vector<std::string>{"INFO corvantis_lib::ai_usage Claude login from the Keychain on=false"});
  // Read without another refresh in between: the command itself removes the Claude entry and
  // leaves Codex in place.
  auto view = usage_snapshot(state_of<AiUsageState>());
  ASSERT_EQ(view.providers.size(), 1u);
  EXPECT_EQ(view.providers[0].provider, "codex");
  EXPECT_EQ(view.claude_keychain, false);
  // The false lasts until the next forced refresh, which turns it back into no value.
  refresh_ai_usage(app, true);
  EXPECT_EQ(usage_snapshot(state_of<AiUsageState>()).claude_keychain, std::nullopt);
}

}  // namespace
}  // namespace cv::app
