// One device of the sync tests: the program's state over a real database file
// and pictures folder, the headless shell recording what the pages are told,
// the fake credential store, a manual wall clock and a manual monotonic clock,
// and the dispatcher with every command.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/shell_config.hpp"
#include "cv/core/settings.hpp"
#include "cv/json/value.hpp"
#include "cv/platform/fake/platform.hpp"
#include "cv/testing/temp_dir.hpp"
#include "dispatch_call.hpp"
#include "kernel/commands.hpp"
#include "kernel/startup.hpp"
#include "kernel/state.hpp"
#include "sync/sync.hpp"
#include "test_shell.hpp"

namespace cv::app::test {

inline constexpr std::int64_t kSyncStartMs = 1'765'800'000'000;

class SyncDevice {
 public:
  // `monotonic_clock` none: the loop waits on the manual `monotonic`.
  explicit SyncDevice(std::string device_id, std::shared_ptr<rt::Clock> monotonic_clock = nullptr) {
    for (const auto& w : shell_config().windows) EXPECT_TRUE(shell.create_window(w));
    auto db = core::Database::open(dir / "corvantis.db", migration_modules());
    EXPECT_TRUE(db) << db.error().text();
    auto fake = platform::fake::make_platform();
    keyring = &fake.credentials;
    ProgramServices services{{std::move(fake.platform), wall}};
    services.sync.monotonic = monotonic_clock ? std::move(monotonic_clock) : monotonic;
    services.sync.hostname_file = dir / "hostname";
    services.sync.env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = environment.find(std::string(name));
      if (it == environment.end()) return std::nullopt;
      return it->second;
    };
    manage_program(app, std::move(*db), std::move(device_id), dir.path(), std::move(services));
    register_commands(dispatcher);
  }
  ~SyncDevice() {
    // As at exit: the loop and its request in flight end before the state goes.
    stop_sync(sync());
  }

  AppState& state() { return *app.state(); }
  SyncState& sync() { return app.module_state<SyncState>(); }

  std::string call(std::string_view name, std::string args = "{}") {
    return call_command(dispatcher, name, std::move(args), {.wait = std::chrono::seconds(60)});
  }

  // The stored JSON text of a setting, "absent" without one.
  std::string setting(std::string_view key) {
    auto guard = core::lock_connection(state().db);
    auto text = core::get_setting_text(guard->connection(), key);
    if (!text) return "error " + text.error().message;
    return text->value_or("absent");
  }
  void put_setting(std::string_view key, std::string_view json_text) {
    auto guard = core::lock_connection(state().db);
    ASSERT_TRUE(core::put_setting_text(guard->connection(), key, json_text));
  }
  // The first column of the first row; -1 when the query fails.
  std::int64_t number(std::string_view sql) {
    auto guard = core::lock_connection(state().db);
    auto statement = guard->connection().prepare(sql);
    if (!statement || !statement->step().value_or(false)) return -1;
    return statement->column_int64(0);
  }
  void execute(std::string_view sql) {
    auto guard = core::lock_connection(state().db);
    ASSERT_TRUE(guard->connection().execute_batch(sql));
  }
  // The entry under the application identifier, without counting a call.
  std::optional<std::string> secret(std::string_view entry) { return keyring->secret("app.corvantis.desktop", entry); }
  void put_secret(std::string_view entry, std::string_view value) {
    keyring->put("app.corvantis.desktop", entry, value);
  }

  // The "sync://status" payloads sent since the last look.
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == "sync://status") out.push_back(e.payload);
    shell.clear_emitted();
    return out;
  }
  json::Value status() { return json::Value::parse(json::to_json(sync().status.get())); }

  std::map<std::string, std::string> environment;
  cv::testing::TempDir dir;
  shell::headless::HeadlessShell shell{headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{2, 2}};
  std::shared_ptr<ManualWallClock> wall = std::make_shared<ManualWallClock>(kSyncStartMs);
  std::shared_ptr<rt::ManualClock> monotonic = std::make_shared<rt::ManualClock>();
  App app{shell, runtime};
  Dispatcher dispatcher{app, "app://localhost"};
  platform::fake::FakeCredentialStore* keyring = nullptr;
};

// Points the commands at a service for the life of the value, as CV_SYNC_URL does.
class SyncUrl {
 public:
  explicit SyncUrl(const std::string& url) {
    if (const char* before = std::getenv("CV_SYNC_URL")) previous_ = before;
    ::setenv("CV_SYNC_URL", url.c_str(), 1);
  }
  ~SyncUrl() {
    if (previous_) ::setenv("CV_SYNC_URL", previous_->c_str(), 1);
    else ::unsetenv("CV_SYNC_URL");
  }
  SyncUrl(const SyncUrl&) = delete;
  SyncUrl& operator=(const SyncUrl&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace cv::app::test
