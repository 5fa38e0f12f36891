// The versions tab's read commands on the started program: cards, listings
// and upgrade suggestions through the runtimes state's caches.
#include <gtest/gtest.h>

#include "cv/testing/wait.hpp"
#include "runtimes_fixture.hpp"

namespace cv::app {
namespace {

using namespace std::chrono_literals;
using test::installed_version;

// Adds nothing to the fixture; the tests below use its call helper, its hand-driven monotonic
// clock, its language list and its detection and listing counters.
class RuntimesCommands : public test::RuntimesFixture {};

// Counts detections while the clock is moved by hand. The three seconds end inclusively: at 2900
// ms a forced scan reuses the result, at exactly 3000 ms it detects again.
TEST_F(RuntimesCommands, AForcedScanWithinThreeSecondsReusesTheDetection) {
  const std::string first = call("runtimes_scan", R"({"force":true})");
  // rfind with position 0 can only match at the start, so a result of 0 means the answer begins
  // with this text; the rest of the card is left open.
  ASSERT_EQ(
      first.rfind(
          R"(ok [{"id":"node","name":"Node.js","manager":"nvm","managerVersion":"0.1","active":null,"default":"2.0.0",)",
          0),
      0u)
      << first;
  monotonic->advance(2900ms);
  EXPECT_EQ(call("runtimes_scan", R"({"force":true})"), first);
  EXPECT_EQ(detections, 1);
  monotonic->advance(100ms);
  EXPECT_EQ(call("runtimes_scan", R"({"force":true})"), first);
  EXPECT_EQ(detections, 2);
  monotonic->advance(3600s);
  (void)call("runtimes_scan", R"({"force":false})");
  EXPECT_EQ(detections, 2) << "without force the detection never expires";
}

// The delay passes in real time here. The quiet check covers 150 ms, half of the 300 ms delay, to
// leave room for a slow machine.
TEST_F(RuntimesCommands, TheWarmUpDetectsOnceAfterItsDelayAndTheFirstScanAnswersFromIt) {
  start_runtimes_warm_up(app, 300ms);
  EXPECT_TRUE(testing::holds_for(150ms, [&] { return detections == 0; }))
      << "something was detected within the first 150 ms of a 300 ms delay";
  ASSERT_TRUE(testing::eventually([&] { return detections == 1; })) << "the warm-up never detected";
  // Without force the scan may use what is cached, so the count has to stay at one.
  const std::string first = call("runtimes_scan", R"({"force":false})");
  EXPECT_TRUE(first.starts_with(R"(ok [{"id":"node","name":"Node.js","manager":"nvm")")) << first;
  EXPECT_EQ(detections, 1) << "the first scan detected again instead of answering from the warm-up's detection";
}

// With no delay the warm-up may run at once; the 200 ms give it time to do the wrong thing before
// the count is believed.
TEST_F(RuntimesCommands, AWarmUpAfterAScanReusesThatScansDetection) {
  (void)call("runtimes_scan", R"({"force":true})");
  start_runtimes_warm_up(app, 0ms);
  EXPECT_TRUE(testing::holds_for(200ms, [&] { return detections == 1; }))
      << "the warm-up detected again within 200 ms though a scan had detected";
}

TEST_F(RuntimesCommands, AvailableAnswersTheListingOrItsError) {
  // The last nullopt makes python's listing fail. Ruby is left out of the list, so it is a known
  // language without a manager.
  languages.push_back({"uv", "python", {}, std::nullopt, std::nullopt});
  struct Case {
    const char* name;
    const char* lang;
    std::string expected;
  };
  // Both unsupported rows share a message built from the id, but the value for the page differs: a
  // known language gives its display name "Ruby", an unknown one the text it was asked with.
  const Case cases[] = {
      {"a listing", "node", R"(ok {"versions":[],"fetchedAt":1700000000000,"stale":false})"},
      {"a failing listing", "python", R"(rejected {"code":"failed","message":"listing failed"})"},
      {"a language that is not one of the nine", "cobol",
       R"(rejected {"code":"unsupported","message":"no supported version manager for cobol on this computer",)"
       R"("reason":"no_manager","values":{"name":"cobol"}})"},
      {"a language without a manager", "ruby",
       R"(rejected {"code":"unsupported","message":"no supported version manager for ruby on this computer",)"
       R"("reason":"no_manager","values":{"name":"Ruby"}})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("runtimes_available", std::string(R"({"lang":")") + c.lang + R"("})"), c.expected) << c.name;
}

// Each entry takes another path to a suggestion or to none, and a failure in one must not spoil
// the answer for the others.
TEST_F(RuntimesCommands, UpdatesGatherEveryLanguagesSuggestionsAndLeaveFailuresOut) {
  languages = {
      // Compared with its listing: 20.12.1 to 20.12.2.
      {"nvm",
       "node",
       {installed_version("20.12.1"), installed_version("20.11.0")},
       "20.12.1",
       std::vector<std::string>{"22.1.0", "20.12.2"}},
      // Its listing fails: nothing, no error.
      {"uv", "python", {installed_version("3.12.1")}, "3.12.1", std::nullopt},
      // Its own check answers.
      {"rustup",
       "rust",
       {installed_version("stable")},
       "stable",
       std::vector<std::string>{},
       true,
       std::vector<runtimes::UpdateSuggestion>{{"stable", "1.79.0", "stable", "1.80.0"}}},
      // Nothing installed: not asked.
      {"mise", "go", {}, std::nullopt, std::vector<std::string>{"1.22.1"}},
      // Free input without a check of its own: no suggestions.
      {"mise", "java", {installed_version("21.0.1")}, std::nullopt, std::vector<std::string>{"21.0.4"}, true},
  };
  // For node the default 20.12.1 gets 20.12.2 and not the newer 22.1.0, and the installed 20.11.0
  // gets no row. Rust keeps the name "stable" on both sides, so only its version fields show the
  // change.
  EXPECT_EQ(call("runtimes_updates"),
            R"(ok [{"lang":"node","from":"20.12.1","fromVersion":"20.12.1","to":"20.12.2","toVersion":"20.12.2"},)"
            R"({"lang":"rust","from":"stable","fromVersion":"1.79.0","to":"stable","toVersion":"1.80.0"}])");
  EXPECT_EQ(*listings, 2) << "node's and python's; go and java are never listed";
}

// Cancelling with nothing running succeeds, leaves the flag set and sends the page no event.
TEST_F(RuntimesCommands, CancelWithoutAJobOnlySetsTheFlag) {
  EXPECT_EQ(call("runtimes_cancel"), "ok null");
  EXPECT_EQ(call("runtimes_job"), "ok null");
  // Read straight from the shared state, because neither answer above tells whether the flag was
  // set.
  EXPECT_TRUE(state_of<RuntimesModuleState>().library->job_control->cancel.load());
  EXPECT_TRUE(shell.emitted().empty());
}

}  // namespace
}  // namespace cv::app
