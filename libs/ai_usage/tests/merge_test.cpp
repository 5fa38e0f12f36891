/*
 * Checks how freshly gathered usage records are merged with the previous ones, and the ordering
 * that puts live records first. Two builders make the records: claude gives a live one with chosen
 * plan, windows, time and error, local a bare local one. Each table row runs previous, fresh and
 * keep through merge_usage and compares the result with the expected list as JSON text.
 */
#include "cv/ai_usage/merge.hpp"

#include <gtest/gtest.h>

#include "cv/json/codec.hpp"

namespace cv::ai_usage {
namespace {

const UsageWindow kFiveHour{"five_hour", "five hour", 40.0, 1736937000000, std::nullopt};
const UsageWindow kWeekly{"weekly", "seven day", 12.5, std::nullopt, std::nullopt};

ProviderUsage claude(std::optional<std::string> plan, std::vector<UsageWindow> windows,
                     std::optional<std::int64_t> as_of, std::optional<std::string> error) {
  return {"claude", "Claude", std::move(plan), std::move(windows), "live", as_of, std::move(error)};
}

// The id doubles as the display name, so it is copied into both fields. Plan and windows are
// absent and the time is always 5, which leaves the id and the error to tell two local records
// apart.
ProviderUsage local(std::string provider, std::optional<std::string> error = std::nullopt) {
  return {provider, provider, std::nullopt, {}, "local", 5, std::move(error)};
}

TEST(MergeUsage, KeepsTheLastGoodFiguresThroughAFailedFetch) {
  struct Case {
    std::string name;
    std::vector<ProviderUsage> previous;
    std::vector<ProviderUsage> fresh;
    // Ids whose previous records are carried over. The order matters: keeping antigravity, codex
    // yields them in that order although previous lists codex first.
    std::vector<std::string> keep;
    std::vector<ProviderUsage> merged;
  };
  const ProviderUsage good = claude("Max", {kFiveHour, kWeekly}, 1000, std::nullopt);
  // Borrowing needs three things together: an error of rate_limited or offline, no fresh windows,
  // and a previous record that has some. In the first row the fresh record has no plan, windows or
  // time, so it takes Max, both windows and 1000 while its own error stays. If one condition
  // fails, nothing is borrowed, not even the plan, as the row with empty previous windows shows.
  const Case cases[] = {
      {"rate_limited borrows the windows, the time and a missing plan",
       {good},
       {claude(std::nullopt, {}, std::nullopt, "rate_limited")},
       {},
       {claude("Max", {kFiveHour, kWeekly}, 1000, "rate_limited")}},
      {"offline does the same but keeps a plan of its own",
       {good},
       {claude("Pro", {}, std::nullopt, "offline")},
       {},
       {claude("Pro", {kFiveHour, kWeekly}, 1000, "offline")}},
      {"login_expired replaces the previous record",
       {good},
       {claude("Max", {}, std::nullopt, "login_expired")},
       {},
       {claude("Max", {}, std::nullopt, "login_expired")}},
      {"a message replaces it too",
       {good},
       {claude(std::nullopt, {}, std::nullopt, "usage request failed (HTTP 500)")},
       {},
       {claude(std::nullopt, {}, std::nullopt, "usage request failed (HTTP 500)")}},
      {"a failed fetch with windows of its own keeps them",
       {good},
       {claude(std::nullopt, {kWeekly}, 7, "offline")},
       {},
       {claude(std::nullopt, {kWeekly}, 7, "offline")}},
      {"empty previous windows stay empty",
       {claude("Max", {}, 900, std::nullopt)},
       {claude(std::nullopt, {}, std::nullopt, "rate_limited")},
       {},
       {claude(std::nullopt, {}, std::nullopt, "rate_limited")}},
      {"the first previous record with windows lends them",
       {claude("Old", {}, 1, std::nullopt), good},
       {claude(std::nullopt, {}, std::nullopt, "offline")},
       {},
       {claude("Max", {kFiveHour, kWeekly}, 1000, "offline")}},
      {"a kept provider is copied whole",
       {local("codex"), good},
       {local("antigravity", "no_percent")},
       {"claude"},
       {good, local("antigravity", "no_percent")}},
      {"a kept id without a previous record adds nothing",
       {local("codex")},
       {local("codex", "no_data")},
       {"claude"},
       {local("codex", "no_data")}},
      {"live comes first and local records keep their order",
       {good},
       {local("codex"), claude(std::nullopt, {}, std::nullopt, "offline"), local("antigravity")},
       {},
       {claude("Max", {kFiveHour, kWeekly}, 1000, "offline"), local("codex"), local("antigravity")}},
      {"a gathered live record moves ahead of kept local ones",
       {local("codex"), local("antigravity")},
       {good},
       {"antigravity", "codex"},
       {good, local("antigravity"), local("codex")}},
      {"nothing previous keeps nothing", {}, {local("codex")}, {"claude"}, {local("codex")}},
  };
  for (const auto& c : cases) {
    const auto merged = merge_usage(c.previous, c.fresh, c.keep);
    // Comparing the JSON covers the written fields and the record order at once, and a mismatch
    // prints as readable text.
    EXPECT_EQ(json::to_json(merged), json::to_json(c.merged)) << c.name;
  }
}

TEST(LiveFirst, OrdersLiveBeforeEverythingElseAndNothingWithinAClass) {
  const ProviderUsage live = claude(std::nullopt, {}, std::nullopt, std::nullopt);
  ProviderUsage odd = local("x");
  // The match on the source is exact, so a capital L already puts a record outside the live class.
  odd.source = "Live";
  EXPECT_TRUE(live_first(live, local("codex")));
  EXPECT_TRUE(live_first(live, odd));
  EXPECT_FALSE(live_first(local("codex"), live));
  // A record must not come before itself or an equal: sorting needs a strict order, and a stable
  // sort then leaves records of one class as they were.
  EXPECT_FALSE(live_first(live, live));
  EXPECT_FALSE(live_first(local("codex"), local("antigravity")));
}

}  // namespace
}  // namespace cv::ai_usage
