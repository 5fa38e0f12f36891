#include "ai_usage/ai_usage.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app_fixture.hpp"
#include "cv/testing/log_capture.hpp"

namespace cv::app {
namespace {

using records::UsageWindow;

records::ProviderUsage entry(std::string provider, std::vector<UsageWindow> windows) {
  return {provider, provider, {}, std::move(windows), "local", {}, {}};
}
UsageWindow window(std::string id, std::optional<double> percent) { return {id, id, percent, {}, {}}; }

TEST(ResolveRing, TheStoredChoiceWhenItHasAPercentElseTheHighestFiveHourLimit) {
  const std::vector<records::ProviderUsage> providers = {
      entry("claude", {window("five_hour", 40.0), window("weekly", 70.0), window("weekly_opus", std::nullopt)}),
      entry("codex", {window("five_hour", 40.0)}),
      entry("gemini", {window("five_hour", 10.0)}),
  };
  struct Case {
    std::string name;
    std::vector<records::ProviderUsage> providers;
    std::optional<RingChoice> choice;
    RingResolution ring;
  };
  const Case cases[] = {
      {"40 and 40 give the later", providers, std::nullopt, {40.0, RingChoice{"codex", "five_hour"}}},
      {"a stored choice with a percent", providers, RingChoice{"claude", "weekly"}, {70.0, RingChoice{"claude", "weekly"}}},
      {"a stored choice without a percent gives automatic", providers, RingChoice{"claude", "weekly_opus"},
       {40.0, RingChoice{"codex", "five_hour"}}},
      {"a choice of a provider not there", providers, RingChoice{"nobody", "five_hour"},
       {40.0, RingChoice{"codex", "five_hour"}}},
      {"no five-hour limit gives none", {entry("claude", {window("weekly", 70.0)})}, std::nullopt, {}},
      {"no provider gives none, whatever is stored", {}, RingChoice{"claude", "weekly"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_ring(c.providers, c.choice), c.ring) << c.name;
}

class AiUsageThread : public test::AppFixture {
 protected:
  ~AiUsageThread() override { stop_ai_usage_thread(state().ai_state); }
  int refreshes() {
    int n = 0;
    for (const auto& e : shell.emitted()) n += e.event == "ai://usage";
    return n;
  }
};

TEST_F(AiUsageThread, ThreeWakeUpsGiveOneForcedRefresh) {
  ai_tools->claude = records::ProviderUsage{"claude", "Claude", {}, {window("five_hour", 20.0)}, "live", {}, {}};
  // The first refresh's fetch holds until the wake-ups are queued and a minute has passed.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> fetching;
  ai_tools->during_fetch = [&, released, first = std::make_shared<bool>(true)] {
    if (!std::exchange(*first, false)) return;
    fetching.set_value();
    released.wait();
  };
  spawn_ai_usage_thread(app);
  fetching.get_future().wait();
  for (int i = 0; i < 3; ++i) wake_ai_usage_thread(state().ai_state);
  monotonic->advance(61s);
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (refreshes() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(200ms);  // room for a wrong third refresh
  EXPECT_EQ(refreshes(), 2);
  std::lock_guard lock(ai_tools->mutex);
  EXPECT_EQ(ai_tools->claude_fetches, 2) << "the second refresh was a forced one, 61 s later";
}

TEST_F(AiUsageThread, ARateLimitedFetchBacksOffAndTheEntryKeepsItsWindows) {
  ai_tools->claude = records::ProviderUsage{"claude", "Claude", "Max", {window("five_hour", 20.0)}, "live", 5, {}};
  cv::testing::LogCapture log;
  refresh_ai_usage(app, false);
  ai_tools->claude = records::ProviderUsage{"claude", "Claude", {}, {}, "live", {}, "rate_limited"};
  monotonic->advance(61s);
  refresh_ai_usage(app, true);
  const auto view = usage_snapshot(state().ai_state);
  ASSERT_EQ(view.providers.size(), 1u);
  EXPECT_EQ(view.providers[0].error, "rate_limited");
  ASSERT_EQ(view.providers[0].windows.size(), 1u);
  EXPECT_EQ(view.providers[0].windows[0].used_percent, 20.0);
  monotonic->advance(599s);
  refresh_ai_usage(app, true);
  EXPECT_EQ(ai_tools->claude_fetches, 2) << "no fetch inside the back-off";
  std::vector<std::string> kept;
  for (const auto& line : log.lines)
    if (!line.starts_with("DEBUG corvantis_lib::ai_usage ai usage refreshed")) kept.push_back(line);
  EXPECT_EQ(kept, std::vector<std::string>{"WARN corvantis_lib::ai_usage usage endpoint rate limited; backing off"});
  EXPECT_EQ(log.lines.front(), "DEBUG corvantis_lib::ai_usage ai usage refreshed headline=Some(20.0) tools=1");
}

}  // namespace
}  // namespace cv::app
