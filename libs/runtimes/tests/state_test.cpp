/*
 * Checks what a runtimes state caches: the detected system, lists of available versions and update
 * checks. The fixture feeds it a scripted manager, a clock moved by hand and a settable wall time,
 * and puts call counts beside the lists it returns, so that a cached answer and a fresh one read
 * differently. The cache test is one long sequence in which each step builds on the ages and
 * counts left by the steps before. The last test runs real shell commands to see which environment
 * they start with.
 */
#include "cv/runtimes/state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "cv/json/codec.hpp"
#include "cv/runtimes/changes.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/temp_dir.hpp"
#include "fake_manager.hpp"

namespace cv::runtimes {
namespace {

using namespace std::chrono_literals;
using records::AvailableVersion;

// What the scripted manager answers next and how often it was asked.
struct Script {
  // Held by available and check_updates while they read the script and count the call; the cache
  // test's set takes it too when it changes the script between calls.
  std::mutex mutex;
  bool listing_fails = false;
  std::string listed = "20.1.0";
  // Three states: unset makes check_updates answer nullopt without counting, true makes it fail,
  // false makes it return one suggestion.
  std::optional<bool> check_fails;  // none: no check of its own
  // Failed listings count too, since available raises this before it looks at listing_fails.
  int listings = 0;
  int checks = 0;
};

// Holds the script by shared pointer, so the counts run on when a new detection builds a new
// manager.
class ScriptedManager final : public VersionManager {
 public:
  explicit ScriptedManager(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  std::string name() const override { return "nvm"; }
  std::string lang() const override { return "node"; }
  std::optional<std::string> version() const override { return std::nullopt; }
  std::vector<records::InstalledVersion> installed() const override { return {}; }
  std::optional<std::string> default_version(const std::vector<records::InstalledVersion>&) const override {
    return std::nullopt;
  }
  Result<std::vector<AvailableVersion>> available(const CommandRunner&) const override {
    std::lock_guard lock(s_->mutex);
    ++s_->listings;
    if (s_->listing_fails) return cv::unexpected(RuntimesError::Failed{"offline"});
    return std::vector<AvailableVersion>{{s_->listed, s_->listed, std::nullopt, "", false}};
  }
  ToolCommand command(JobAction, std::string_view) const override { return tool_command("true", {}); }
  std::string project_file() const override { return ".nvmrc"; }
  std::string project_content(std::string_view v) const override { return std::string(v); }
  bool owns(std::string_view) const override { return false; }
  bool on_path(const ProbeEnv&) const override { return false; }
  std::vector<std::string> rc_lines() const override { return {}; }
  std::vector<std::filesystem::path> path_dirs() const override { return {}; }
  std::optional<Result<std::vector<UpdateSuggestion>>> check_updates(const CommandRunner&) const override {
    std::lock_guard lock(s_->mutex);
    // Returns before the count goes up, which is why a manager without its own check shows as 0
    // checks.
    if (!s_->check_fails) return std::nullopt;
    ++s_->checks;
    if (*s_->check_fails) return cv::unexpected(RuntimesError::Failed{"no network"});
    return std::vector<UpdateSuggestion>{{"20.1.0", "20.1.0", "20.2.0", "20.2.0"}};
  }

 private:
  std::shared_ptr<Script> s_;
};

class RuntimesStateTest : public ::testing::Test {
 public:
  RuntimesStateTest() {
    RuntimesServices services;
    services.detect = [this] {
      auto system = std::make_shared<System>();
      // The shell field serves as a serial number: shell() on a system tells which detection made
      // it. The count goes up before it is used, so the first system says "detection 1".
      system->probe.shell = "detection " + std::to_string(++detections);
      system->managers.push_back(std::make_unique<const ScriptedManager>(script));
      return std::shared_ptr<const System>(std::move(system));
    };
    // Ages come from this clock, which moves only by advance, while fetchedAt is taken from
    // wall_ms. Setting wall_ms from 1000 to 2000 therefore does not make a stored list any older.
    services.monotonic = clock;
    services.now_ms = [this] { return wall_ms; };
    state = runtimes_state_new(std::move(services));
  }

  // A list comes back as its JSON plus the number of listings so far, so a higher number shows
  // that the manager was asked again. An error comes back as its debug text without a number.
  std::string listing(std::string_view lang) {
    const auto list = available_versions_cached(*state, lang);
    if (!list) return "error " + list.error().debug();
    return json::to_json(*list) + " after " + std::to_string(script->listings) + " listings";
  }
  // Keeps two outcomes apart: "none" when there is no value because the manager has no check, and
  // "0 suggestions" when a check ran and failed.
  std::string updates(std::string_view lang) {
    const auto list = updates_cached(*state, lang);
    if (!list) return "none after " + std::to_string(script->checks) + " checks";
    return json::to_json(list->size()) + " suggestions after " + std::to_string(script->checks) + " checks";
  }

  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<rt::ManualClock> clock = std::make_shared<rt::ManualClock>();
  std::int64_t wall_ms = 1000;
  int detections = 0;
  // Declared last and so destroyed first, while the members its callbacks reach through this still
  // exist.
  std::shared_ptr<RuntimesState> state;
};

// A list's age counts from when it was stored. The list fetched at wall time 1000 is still
// answered at 3599.9 s; 100 ms later its age is 3600 s, and the third listing stores one fetched
// at 2000. After another 3600 s the fourth listing fails, so the 2000 list comes back marked
// stale. With no further advance the fifth listing succeeds and gives 3000. Inserting or
// reordering steps shifts the ages and counts that later steps expect.
TEST_F(RuntimesStateTest, CachesKeepDetectionsAndListingsForTheirAges) {
  struct Step {
    const char* name;
    std::chrono::milliseconds advance;
    std::function<std::string(RuntimesStateTest&)> act;
    std::string expected;
  };
  // Force only allows a new detection once the held one is 3 s old. The refused scan at 2.9 s does
  // not renew that age, so 100 ms more is enough.
  const auto scan = [](bool force) {
    return [force](RuntimesStateTest& t) { return runtimes_system(*t.state, force)->shell(); };
  };
  const auto list = [](RuntimesStateTest& t) { return t.listing("node"); };
  const auto check = [](RuntimesStateTest& t) { return t.updates("node"); };
  // The lock covers only the change. It must be released before then runs, because the manager
  // locks the same mutex, which is not recursive.
  const auto set = [](std::function<void(RuntimesStateTest&)> change,
                      std::function<std::string(RuntimesStateTest&)> then) {
    return [change, then](RuntimesStateTest& t) {
      {
        std::lock_guard lock(t.script->mutex);
        change(t);
      }
      return then(t);
    };
  };
  // Both texts stop right before fetchedAt, so that each step adds the time, stale flag and count
  // it expects.
  const std::string v20_1 =
      R"({"versions":[{"id":"20.1.0","version":"20.1.0","tag":null,"line":"20","installed":false}],)";
  const std::string v20_2 =
      R"({"versions":[{"id":"20.2.0","version":"20.2.0","tag":null,"line":"20","installed":false}],)";
  const Step steps[] = {
      {"the first scan detects", 0ms, scan(false), "detection 1"},
      {"a forced scan 2.9 s later keeps it", 2900ms, scan(true), "detection 1"},
      {"a forced scan 3.0 s after the detection detects again", 100ms, scan(true), "detection 2"},
      {"without force an hour later nothing is detected", 3600s, scan(false), "detection 2"},
      {"the first listing fails", 0ms, set([](auto& t) { t.script->listing_fails = true; }, list),
       "error Failed(offline)"},
      {"and the next one lists again", 0ms, set([](auto& t) { t.script->listing_fails = false; }, list),
       v20_1 + R"("fetchedAt":1000,"stale":false} after 2 listings)"},
      {"a list 3599.9 s old is answered as stored", 3599900ms,
       set(
           [](auto& t) {
             t.script->listed = "20.2.0";
             t.wall_ms = 2000;
           },
           list),
       v20_1 + R"("fetchedAt":1000,"stale":false} after 2 listings)"},
      {"at 3600 s it is listed again", 100ms, list, v20_2 + R"("fetchedAt":2000,"stale":false} after 3 listings)"},
      {"an expired list whose listing fails comes back stale", 3600s,
       set(
           [](auto& t) {
             t.script->listing_fails = true;
             t.wall_ms = 3000;
           },
           list),
       v20_2 + R"("fetchedAt":2000,"stale":true} after 4 listings)"},
      {"the stale list is not stored: the next call lists again", 0ms,
       set([](auto& t) { t.script->listing_fails = false; }, list),
       v20_2 + R"("fetchedAt":3000,"stale":false} after 5 listings)"},
      {"a language without a manager", 0ms, [](auto& t) { return t.listing("ruby"); },
       "error Unsupported(no supported version manager for ruby on this computer, no_manager name=Ruby)"},
      {"a manager without a check of its own", 0ms, check, "none after 0 checks"},
      {"a failed check is an empty list", 0ms, set([](auto& t) { t.script->check_fails = true; }, check),
       "0 suggestions after 1 checks"},
      {"and is not stored", 0ms, set([](auto& t) { t.script->check_fails = false; }, check),
       "1 suggestions after 2 checks"},
      {"a check 3599 s old is kept", 3599s, check, "1 suggestions after 2 checks"},
      {"one 3600 s old is not", 1s, check, "1 suggestions after 3 checks"},
      {"emptied caches list and check again", 0ms,
       [](auto& t) {
         // The third check was stored at this same clock time, so only the clearing can raise the
         // checks from 3 to 4.
         clear_version_caches(*t.state);
         return t.listing("node") + "; " + t.updates("node");
       },
       v20_2 + R"("fetchedAt":3000,"stale":false} after 6 listings; 1 suggestions after 4 checks)"},
      {"and no detection ran for any of it", 0ms, scan(false), "detection 2"},
  };
  for (const auto& step : steps) {
    // The clock moves before the step acts, so advance is the time since the previous step.
    clock->advance(step.advance);
    EXPECT_EQ(step.act(*this), step.expected) << step.name;
  }
}

TEST_F(RuntimesStateTest, AFailedCheckIsLoggedAtDebug) {
  // Must exist before the call to catch its line. The whole list is compared, so a second log line
  // would fail the test as well.
  cv::testing::LogCapture logs;
  script->check_fails = true;
  (void)updates_cached(*state, "node");
  EXPECT_EQ(logs.lines, std::vector<std::string>{
                            "DEBUG corvantis_lib::runtimes could not check for updates lang=node error=no network"});
}

TEST_F(RuntimesStateTest, ARescanReplacesTheSystemWhileHoldersKeepTheirs) {
  const auto first = runtimes_system(*state, false);
  // The clock has not moved, so a forced scan would keep the first system; a rescan detects
  // regardless of age.
  const auto second = rescan_runtimes(*state);
  EXPECT_EQ(first->shell(), "detection 1");
  EXPECT_EQ(second->shell(), "detection 2");
  EXPECT_EQ(runtimes_system(*state, false), second);
  EXPECT_FALSE(job_snapshot(*state).has_value());
  EXPECT_FALSE(state->job_control->limit);
}

TEST(RuntimesEnvironment, ListingsJobsAndPinsStartWithWhatANewTerminalGets) {
  // What the terminal's start-up files exported, and a variable only this program has.
  const auto terminal = std::make_shared<const Environment>(
      Environment{{"PATH", "/usr/bin:/bin"}, {"MISE_NODE_MIRROR_URL", "http://127.0.0.1:9/node"}});
  ::setenv("CV_ONLY_OURS", "1", 1);
  // The form with "-unset" prints "unset" only for a variable that does not exist; an empty one
  // would print as nothing.
  const std::string print_env = "printf '%s|%s' \"${MISE_NODE_MIRROR_URL-unset}\" \"${CV_ONLY_OURS-unset}\"";
  cv::testing::TempDir project;
  ASSERT_FALSE(project.path().empty());

  testing::ManagerScript script;
  script.name = "mise";
  script.lang = "node";
  script.installed = {{"20.1.0", "20.1.0", "", 0, false}};
  script.available = [print_env](const CommandRunner& runner) -> Result<std::vector<AvailableVersion>> {
    auto seen = runner.run(tool_command("/bin/sh", {"-c", print_env}));
    if (!seen) return cv::unexpected(seen.error());
    return std::vector<AvailableVersion>{{*seen, "1.0.0", std::nullopt, "", false}};
  };
  script.project_command = [&](const std::filesystem::path& folder, std::string_view) -> std::optional<ToolCommand> {
    // The command leaves its own environment in a file, which shows what it really ran with rather
    // than what was planned.
    return tool_command("/bin/sh", {"-c", print_env + " > '" + (folder / "pin").string() + "'"});
  };
  RuntimesServices services;
  services.detect = [&] {
    auto system = std::make_shared<System>();
    system->probe.environment = terminal;
    system->managers.push_back(testing::fake(script));
    return std::shared_ptr<const System>(std::move(system));
  };
  services.now_ms = [] { return std::int64_t{1}; };
  const auto state = runtimes_state_new(std::move(services));

  const auto listed = available_versions_cached(*state, "node");
  ASSERT_TRUE(listed) << listed.error().debug();
  ASSERT_EQ(listed->versions.size(), 1u);
  // The part before the bar shows that the terminal's variable arrived, the part after it that
  // this process's own CV_ONLY_OURS did not leak in.
  EXPECT_EQ(listed->versions[0].id, "http://127.0.0.1:9/node|unset");

  const auto system = runtimes_system(*state, false);
  const auto install = system->command("node", JobAction::Install, "22.2.0");
  ASSERT_TRUE(install);
  // This compares pointers: the command must carry the very environment object the probe holds,
  // not an equal copy.
  EXPECT_EQ(install->base, terminal);
  const auto upgrade = upgrade_commands(*system, "node", "20.1.0", "22.2.0");
  ASSERT_TRUE(upgrade);
  for (const auto& command : *upgrade) EXPECT_EQ(command.base, terminal);

  ASSERT_TRUE(project_set(*system, project.path(), "node", "22.2.0"));
  std::ifstream pin(project.path() / "pin");
  std::string pinned;
  std::getline(pin, pinned);
  EXPECT_EQ(pinned, "http://127.0.0.1:9/node|unset");
  ::unsetenv("CV_ONLY_OURS");
}

}  // namespace
}  // namespace cv::runtimes
