// The clipboard history as the program runs it, for tests: a real database
// file and images folder, the fake platform bundle, the run time on a manual
// clock, a manual wall clock, the headless shell recording events and the
// dispatcher with every command.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/capture.hpp"
#include "config/shell_config.hpp"
#include "cv/core/settings.hpp"
#include "cv/log.hpp"
#include "cv/platform/clipboard_writer.hpp"
#include "cv/platform/fake/platform.hpp"
#include "cv/platform/utf16.hpp"
#include "cv/testing/temp_dir.hpp"
#include "dispatch_call.hpp"
#include "kernel/commands.hpp"
#include "kernel/startup.hpp"
#include "test_shell.hpp"

namespace cv::app::test {

inline constexpr std::int64_t kClipStartMs = 1'700'000'000'000;

// Log records of one target, safe to read while other threads write.
class TargetLog {
 public:
  explicit TargetLog(std::string target) : target_(std::move(target)) {
    log::set_sink({nullptr, [this](const log::Record& r) {
                     if (r.target != target_) return;
                     std::string line = std::string(log::level_name(r.level)) + " " + std::string(r.message);
                     for (const auto& f : r.fields) line += " " + std::string(f.name) + "=" + f.value;
                     std::lock_guard lock(mutex_);
                     lines_.push_back(std::move(line));
                   }});
  }
  ~TargetLog() { log::set_sink({}); }
  TargetLog(const TargetLog&) = delete;
  TargetLog& operator=(const TargetLog&) = delete;

  // What was written since the last look.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::string target_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ClipboardFixture : public ::testing::Test {
 protected:
  ClipboardFixture() {
    for (const auto& w : shell_config().windows) EXPECT_TRUE(shell.create_window(w));
    auto db = core::Database::open(dir / "corvantis.db", migration_modules());
    EXPECT_TRUE(db) << db.error().text();
    database.emplace(std::move(*db));
  }
  ~ClipboardFixture() override {
    // The watcher and the retention threads are joined before the program they work for goes.
    if (watching) stop_clipboard(clipboard_state());
  }

  // Builds the state as start-up does, after `before` has put settings.
  void start_state(const std::function<void(core::Connection&)>& before = {}) {
    ClipboardSettings settings;
    {
      auto guard = core::lock_connection(*database);
      if (before) before(guard->connection());
      settings = load_clipboard_state(guard->connection(), dir / "clipboard-images");
    }
    manage_program(app, std::move(*database), "dev", dir.path(), ProgramServices{{std::move(fake.platform), wall}},
                   {.clipboard = std::move(settings)});
    register_commands(dispatcher);
  }
  void start_watching(ClipboardSchedule schedule = {}) {
    watching = true;
    start_clipboard(app, std::move(schedule));
  }

  AppState& state() { return *app.state(); }
  ClipboardState& clipboard_state() { return app.module_state<ClipboardState>(); }

  // Another program copies.
  void copy_text(std::u16string_view text, std::u16string owner = u"/usr/bin/xclip") {
    fake.clipboard.set_content({{platform::kUnicodeTextFormat, platform::utf16_bytes_nul(text)}}, std::move(owner));
  }
  void copy_png(std::vector<std::uint8_t> png) {
    const platform::ClipFormat format = fake.clipboard.register_format("PNG");
    fake.clipboard.set_content({{format, std::move(png)}}, u"/usr/bin/gimp");
  }
  // One capture on this thread, as the watcher would run it.
  void capture() { on_clipboard_changed(app, watch); }

  std::string text_on_clipboard() {
    const auto blocks = fake.clipboard.content();
    const auto found = blocks.find(platform::kUnicodeTextFormat);
    if (found == blocks.end()) return "<none>";
    auto units = platform::utf16_units(found->second);
    if (!units.empty() && units.back() == 0) units.pop_back();
    return platform::utf16_to_utf8(units);
  }

  // "ok <json>", "rejected <json>" or "not handled".
  std::string call(std::string_view name, std::string args = "{}") {
    return call_command(dispatcher, name, std::move(args), {.label = "clip-popup", .wait = std::chrono::seconds(20)});
  }
  // The call, with the run time's clock stepped through its waits until it answers.
  std::string call_stepping(std::string_view name, std::string args) {
    auto promise = std::make_shared<std::promise<shell::Answer>>();
    auto answer = promise->get_future();
    shell::CommandRequest request{
        std::string(name),
        std::move(args),
        "clip-popup",
        "app://localhost",
        shell::Responder(std::string(name), [promise](shell::Answer a) { promise->set_value(a); }),
        false};
    if (!dispatcher(request)) return "not handled";
    step_clock_while([&] { return answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready; });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "no answer";
    const shell::Answer a = answer.get();
    return (a.ok ? "ok " : "rejected ") + a.json;
  }

  // Steps the run time's clock to each moment a task sleeps until, as long
  // as `running` holds; a task that neither sleeps nor ends stops the steps.
  template <class Running>
  void step_clock_while(Running running) {
    for (int idle = 0; running() && idle < 4000;) {
      const auto awaited = steady->awaited();
      if (awaited && *awaited > steady->now()) {
        steady->advance(*awaited - steady->now());
        idle = 0;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        ++idle;
      }
    }
  }

  // "clipboard://changed" events since the last look (and nothing else sent).
  std::size_t changed_events() {
    std::size_t n = 0;
    for (const auto& e : shell.emitted()) {
      EXPECT_EQ(e.event, "clipboard://changed");
      EXPECT_EQ(e.payload, "null");
      EXPECT_EQ(e.label, std::nullopt);
      ++n;
    }
    shell.clear_emitted();
    return n;
  }

  // Rows as "kind:preview", newest first.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto guard = core::lock_connection(state().db);
    auto stmt = guard->connection().prepare(
        "SELECT kind, substr(content, 1, 40) FROM clip_entries ORDER BY last_copied_at DESC, id DESC");
    EXPECT_TRUE(stmt);
    while (*stmt->step()) out.push_back(stmt->column_text(0) + ":" + stmt->column_text(1));
    return out;
  }

  std::optional<std::string> setting(std::string_view key) {
    auto guard = core::lock_connection(state().db);
    return *core::get_setting_text(guard->connection(), key);
  }
  void put_setting(std::string_view key, std::string_view json) {
    auto guard = core::lock_connection(state().db);
    ASSERT_TRUE(core::put_setting_text(guard->connection(), key, json));
  }

  cv::testing::TempDir dir;
  std::optional<core::Database> database;
  platform::fake::FakePlatform fake = platform::fake::make_platform();
  platform::ClipboardWatch watch{fake.clipboard, platform::register_clipboard_formats(fake.clipboard),
                                 fake.clipboard.sequence_number()};
  std::shared_ptr<ManualWallClock> wall = std::make_shared<ManualWallClock>(kClipStartMs);
  std::shared_ptr<rt::ManualClock> steady = std::make_shared<rt::ManualClock>();
  shell::headless::HeadlessShell shell{headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1, steady}};
  App app{shell, runtime};
  Dispatcher dispatcher{app, "app://localhost"};
  bool watching = false;
};

}  // namespace cv::app::test
