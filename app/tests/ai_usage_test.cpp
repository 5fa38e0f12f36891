#include "ai_usage/ai_usage.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "app_fixture.hpp"
#include "cv/testing/https_server.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/temp_dir.hpp"
#include "cv/testing/test_ca.hpp"
#include "cv/testing/wait.hpp"

namespace cv::app {
namespace {

using records::UsageWindow;

// The provider text serves as both id and name, since the ring looks at neither plan nor source in
// these cases.
records::ProviderUsage entry(std::string provider, std::vector<UsageWindow> windows) {
  return {provider, provider, {}, std::move(windows), "local", {}, {}};
}
// A window with std::nullopt is one the tool lists without a figure; the ring cannot show it.
UsageWindow window(std::string id, std::optional<double> percent) { return {id, id, percent, {}, {}}; }

// A choice is followed only if its window is there with a percentage. Otherwise the highest
// five-hour limit wins and a tie goes to the later provider: Claude and Codex both stand at 40, so
// Codex is shown, while Claude's weekly 70 does not compete.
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
      {"a stored choice with a percent",
       providers,
       RingChoice{"claude", "weekly"},
       {70.0, RingChoice{"claude", "weekly"}}},
      {"a stored choice without a percent gives automatic",
       providers,
       RingChoice{"claude", "weekly_opus"},
       {40.0, RingChoice{"codex", "five_hour"}}},
      {"a choice of a provider not there",
       providers,
       RingChoice{"nobody", "five_hour"},
       {40.0, RingChoice{"codex", "five_hour"}}},
      {"no five-hour limit gives none", {entry("claude", {window("weekly", 70.0)})}, std::nullopt, {}},
      {"no provider gives none, whatever is stored", {}, RingChoice{"claude", "weekly"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_ring(c.providers, c.choice), c.ring) << c.name;
}

class AiUsageThread : public test::AppFixture {
 protected:
  // Runs before the base class is torn down, so the thread has ended while the app and the shell
  // it uses still exist, even if a test returned early at a failed assertion.
  ~AiUsageThread() override { stop_ai_usage_thread(state_of<AiUsageState>()); }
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
  // A shared future can be copied into the callback and waited on from there, which a plain future
  // would not allow.
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> fetching;
  // The flag sits behind a shared pointer so that copies of the callback share it and a const call
  // can still clear it. It holds back the first fetch alone; the second runs straight through.
  ai_tools->during_fetch = [&, released, first = std::make_shared<bool>(true)] {
    if (!std::exchange(*first, false)) return;
    fetching.set_value();
    released.wait();
  };
  spawn_ai_usage_thread(app);
  // From here on the thread is known to be inside its first fetch, so the three wake-ups below
  // queue up behind it and are not taken one by one.
  fetching.get_future().wait();
  for (int i = 0; i < 3; ++i) wake_ai_usage_thread(state_of<AiUsageState>());
  // Moves the clock past the wait between live fetches; without it the second refresh could come
  // and still not fetch.
  monotonic->advance(61s);
  release.set_value();
  // Two refreshes prove that the wake-ups were heard, but not that a third will not follow. That
  // is why the thread is ended and joined before the final count.
  ASSERT_TRUE(cv::testing::eventually([&] { return refreshes() >= 2; }));
  // The channel closed without a stop: the thread takes the wake-ups still queued, refreshing
  // for them, and ends. Once it has, every refresh they asked for has been made.
  state_of<AiUsageState>().wake.with([](auto& sender) { sender.reset(); });
  // Taking the handle out of its slot lets the join happen outside the lock and leaves the slot
  // empty for the fixture's destructor.
  auto thread = state_of<AiUsageState>().thread.with([](auto& slot) { return std::exchange(slot, std::nullopt); });
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->join());
  EXPECT_EQ(refreshes(), 2) << "refreshes until the thread had ended";
  std::lock_guard lock(ai_tools->mutex);
  EXPECT_EQ(ai_tools->claude_fetches, 2) << "the second refresh was a forced one, 61 s later";
}

TEST_F(AiUsageThread, ARateLimitedFetchBacksOffAndTheEntryKeepsItsWindows) {
  ai_tools->claude = records::ProviderUsage{"claude", "Claude", "Max", {window("five_hour", 20.0)}, "live", 5, {}};
  cv::testing::LogCapture log;
  refresh_ai_usage(app, false);
  // The limited answer carries no plan and no windows, so the 20 % seen afterwards can only come
  // from the entry of the first refresh.
  ai_tools->claude = records::ProviderUsage{"claude", "Claude", {}, {}, "live", {}, "rate_limited"};
  monotonic->advance(61s);
  refresh_ai_usage(app, true);
  const auto view = usage_snapshot(state_of<AiUsageState>());
  ASSERT_EQ(view.providers.size(), 1u);
  EXPECT_EQ(view.providers[0].error, "rate_limited");
  ASSERT_EQ(view.providers[0].windows.size(), 1u);
  EXPECT_EQ(view.providers[0].windows[0].used_percent, 20.0);
  // One second short of the 600 s back-off, so even a forced refresh must do without a fetch and
  // the count stays at 2.
  monotonic->advance(599s);
  refresh_ai_usage(app, true);
  EXPECT_EQ(ai_tools->claude_fetches, 2) << "no fetch inside the back-off";
  // Leaves out the debug lines about finished refreshes; what remains must be a single warning, so
  // the refresh inside the back-off does not warn again.
  std::vector<std::string> kept;
  for (const auto& line : log.lines)
    if (!line.starts_with("DEBUG corvantis_lib::ai_usage ai usage refreshed")) kept.push_back(line);
  EXPECT_EQ(kept, std::vector<std::string>{"WARN corvantis_lib::ai_usage usage endpoint rate limited; backing off"});
  EXPECT_EQ(log.lines.front(), "DEBUG corvantis_lib::ai_usage ai usage refreshed headline=Some(20.0) tools=1");
}

// The library's readers with a Claude login in a temporary home folder, the
// endpoint a loopback HTTPS server whose CA only this client trusts: the
// program's own path, from the schedule to the merge, with a real 429.
class AiUsageWithTheClaudeReader : public test::AppFixture {
 protected:
  // The order matters: the authority issues the certificate, the server starts with it, and the
  // client made further down needs the server's address and the authority's file.
  void SetUp() override {
    auto ca = cv::testing::TestCa::make();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::make_unique<cv::testing::TestCa>(std::move(*ca));
    auto certificate = ca_->issue({{"localhost"}, {"127.0.0.1"}});
    ASSERT_TRUE(certificate) << certificate.error();
    auto server = cv::testing::LoopbackHttpsServer::start(*certificate);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    // The login is a file in the temporary home folder, with an expiry 3,600,000 ms, one hour,
    // after the tests' present time so that it counts as still valid.
    std::filesystem::create_directories(home_ / ".claude");
    std::ofstream(home_ / ".claude" / ".credentials.json")
        << R"({"claudeAiOauth":{"accessToken":"sk-test-token","expiresAt":)" << test::kNowMs + 3'600'000
        << R"(,"subscriptionType":"max"}})";

    AiUsageServices services;
    // HOME is the one variable that has a value here, so the readers find the temporary folder and
    // nothing of the machine the test runs on.
    services.readers = library_ai_usage_readers(
        [home = home_.path().string()](std::string_view name) -> std::optional<std::string> {
          if (name == "HOME") return home;
          return std::nullopt;
        },
        [base = server_->base_address(), ca_file = ca_->certificate_file()] {
          return http::HttpsClient({base, ca_file});
        });
    // The schedule gets the fixture's own clock, which is what lets advance move it past a wait.
    services.monotonic = monotonic;
    manage_state(std::move(*core::Database::open(":memory:", {})), {}, std::move(services));
  }

  void answer(int status, std::string body) { server_->answer("/api/oauth/usage", {status, std::move(body)}); }
  std::string claude() {
    const auto view = usage_snapshot(state_of<AiUsageState>());
    return view.providers.empty() ? "none" : json::to_json(view.providers.front());
  }
  // Returns a copy taken under the guard, so a test can look at it without holding the lock.
  FetchSchedule schedule() {
    return state_of<AiUsageState>().schedule.with([](FetchSchedule& s) { return s; });
  }

  cv::testing::TempDir home_;
  std::unique_ptr<cv::testing::TestCa> ca_;
  std::unique_ptr<cv::testing::LoopbackHttpsServer> server_;
};

TEST_F(AiUsageWithTheClaudeReader, A429BacksOffAndTheEntryKeepsItsWindows) {
  // Shared by the expectations before and after the 429, which makes it plain that the windows
  // must stay the same to the letter.
  const std::string figures =
      R"("windows":[{"id":"five_hour","label":"five hour","usedPercent":20.0,"resetsAt":null,"detail":null}],)";
  // The server's utilization of 20 becomes usedPercent 20.0, and the "max" of the login file
  // becomes the plan "Max".
  answer(200, R"({"five_hour":{"utilization":20}})");
  refresh_ai_usage(app, false);
  EXPECT_EQ(claude(), R"({"provider":"claude","name":"Claude","plan":"Max",)" + figures +
                          R"("source":"live","asOf":1700000000000,"error":null})");

  cv::testing::LogCapture log;
  answer(429, "{}");
  // Past the wait between live fetches, so that the 429 is really asked for and not skipped.
  monotonic->advance(61s);
  refresh_ai_usage(app, true);
  EXPECT_EQ(claude(), R"({"provider":"claude","name":"Claude","plan":"Max",)" + figures +
                          R"("source":"live","asOf":1700000000000,"error":"rate_limited"})");
  EXPECT_EQ(schedule().backoff, rt::Clock::Duration(600s));
  EXPECT_EQ(log.lines.front(), "WARN corvantis_lib::ai_usage usage endpoint rate limited; backing off");

  monotonic->advance(599s);
  refresh_ai_usage(app, true);
  EXPECT_EQ(server_->requests().size(), 2u) << "no request inside the back-off";
  // The position found must equal the length of the text before the figures: they follow the plan
  // directly, with nothing between.
  EXPECT_EQ(claude().find(figures), std::string(R"({"provider":"claude","name":"Claude","plan":"Max",)").size())
      << "carried over: " << claude();

  answer(200, R"({"five_hour":{"utilization":30}})");
  // 599 s and 1 s make exactly the 600 s of the back-off, so a fetch is allowed again at the
  // boundary itself and not just after it.
  monotonic->advance(1s);
  refresh_ai_usage(app, true);
  ASSERT_EQ(server_->requests().size(), 3u);
  EXPECT_EQ(usage_snapshot(state_of<AiUsageState>()).headline, 30.0);
  EXPECT_EQ(schedule().backoff, std::nullopt) << "a live answer ends the back-off";
  // Holds for the three requests alike: the token comes from the login file, the retry after the
  // back-off included.
  for (const auto& request : server_->requests())
    EXPECT_EQ(request.values("Authorization"), std::vector<std::string>{"Bearer sk-test-token"});
}

TEST_F(AiUsageWithTheClaudeReader, LeavingAbortsALiveFetchInFlightAndPublishesNothing) {
  // The 30 s keep the answer back, so the fetch is still under way when the thread is told to
  // stop.
  server_->answer("/api/oauth/usage", {200, R"({"five_hour":{"utilization":20}})", "application/json", {}, 30s});
  spawn_ai_usage_thread(app);
  (void)cv::testing::eventually([&] { return !server_->requests().empty(); });
  // Stopping before the request has arrived would test an idle thread, so this must hold first.
  ASSERT_EQ(server_->requests().size(), 1u) << "the first refresh fetches";
  // Real time, not the test's clock: what is measured is how long the stop blocks, and that has to
  // stay well below the 30 s of the answer.
  const auto asked = std::chrono::steady_clock::now();
  stop_ai_usage_thread(state_of<AiUsageState>());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the fetch ends at once, not at the client's time limit";
  // Stopping also empties the slot, so the second stop in the fixture's destructor finds no
  // thread.
  EXPECT_FALSE(state_of<AiUsageState>().thread.with([](auto& t) { return t.has_value(); })) << "joined";
  EXPECT_EQ(claude(), "none");
  for (const auto& e : shell.emitted()) EXPECT_NE(e.event, "ai://usage");
}

}  // namespace
}  // namespace cv::app
