/*
 * Pins the JSON form of the AI usage records and the reading of the ring choice. Written values
 * are compared with golden text, so key names, key order and nulls are all part of what is
 * checked. The ring choice is read once as a command argument and once as a stored setting,
 * because the two sources word their errors differently. Each refused input is listed with its
 * expected message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cv/records/ai_usage.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_reads;
using testing::expect_refused;
using testing::expect_written;
using testing::Source;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(AiUsageRecords, WrittenForms) {
  // The three windows cover a percentage of 50.0, a NaN and an empty optional. JSON has no NaN, so
  // the last two both come out as "usedPercent":null. The 50.0 keeps its decimal part in the text.
  const ProviderUsage claude{"claude",
                             "Claude",
                             "max",
                             {{"five_hour", "5-hour", 50.0, 1700000000000, {}},
                              {"extra", "extra", std::nan(""), {}, "$3.10 / $20.00"},
                              {"quota_hit", "quota reached", {}, {}, {}}},
                             "live",
                             1699999999000,
                             {}};
  const ProviderUsage codex{"codex", "Codex", {}, {}, "local", {}, "no_data"};
  const RingChoice five_hour{"claude", "five_hour"};
  // Empty optionals are written as null rather than left out, so the pages find the same keys
  // before the first refresh as after it. An infinite headline becomes null too, just as NaN does.
  expect_written({
      {"before the first refresh", to_json(AiUsageView{{}, {}, {}, {}, {}, false, {}}),
       R"({"providers":[],"updatedAt":null,"headline":null,"ringShows":null,"ring":null,"trayEnabled":false,"claudeKeychain":null})"},
      {"after a refresh", to_json(AiUsageView{{claude, codex}, 1700000000500, 50.0, five_hour, five_hour, true, false}),
       R"({"providers":[{"provider":"claude","name":"Claude","plan":"max","windows":[)"
       R"({"id":"five_hour","label":"5-hour","usedPercent":50.0,"resetsAt":1700000000000,"detail":null},)"
       R"({"id":"extra","label":"extra","usedPercent":null,"resetsAt":null,"detail":"$3.10 / $20.00"},)"
       R"({"id":"quota_hit","label":"quota reached","usedPercent":null,"resetsAt":null,"detail":null}],)"
       R"("source":"live","asOf":1699999999000,"error":null},)"
       R"({"provider":"codex","name":"Codex","plan":null,"windows":[],"source":"local","asOf":null,"error":"no_data"}],)"
       R"("updatedAt":1700000000500,"headline":50.0,"ringShows":{"provider":"claude","window":"five_hour"},)"
       R"("ring":{"provider":"claude","window":"five_hour"},"trayEnabled":true,"claudeKeychain":false})"},
      {"infinite headline", to_json(AiUsageView{{}, 1, kInf, {}, {}, false, true}),
       R"({"providers":[],"updatedAt":1,"headline":null,"ringShows":null,"ring":null,"trayEnabled":false,"claudeKeychain":true})"},
  });
}

TEST(RingChoiceRead, ArgumentAndSetting) {
  // An absent or null choice is the automatic one.
  using Choice = std::optional<RingChoice>;
  const RingChoice weekly{"codex", "weekly"};
  // Unknown keys are skipped, nested values included, and the order of keys does not matter. An
  // array is read by position, provider first and window second.
  expect_reads<Choice>(Source::Argument, {
                                             {R"({"provider":"codex","window":"weekly","extra":{"a":[1]}})", weekly},
                                             {R"({"window":"weekly","provider":"codex"})", weekly},
                                             {R"(["codex","weekly"])", weekly},
                                             {"null", std::nullopt},
                                         });
  // With both fields absent the error names `provider`, the first one. The array form needs
  // exactly two elements, so one and three are both refused. The automatic choice is spelled null;
  // the text "auto" is refused like any other string.
  expect_refused<Choice>(
      Source::Argument,
      {
          {R"({"provider":"codex"})", "missing field `window`"},
          {R"({"window":"weekly"})", "missing field `provider`"},
          {"{}", "missing field `provider`"},
          {R"({"provider":1,"window":"weekly"})", "invalid type: integer `1`, expected a string"},
          {R"(["codex"])", "invalid length 1, expected struct RingChoice with 2 elements"},
          {R"(["codex","weekly","x"])", "invalid length 3, expected struct RingChoice with 2 elements"},
          {"\"auto\"", "invalid type: string \"auto\", expected struct RingChoice"},
          {"true", "invalid type: boolean `true`, expected struct RingChoice"},
      });
  expect_reads<Choice>(
      Source::Setting,
      {{"null", std::nullopt}, {R"( {"provider":"claude","window":"weekly"} )", RingChoice{"claude", "weekly"}}});
  // Errors from a setting also carry a position, which those from an argument lack. The object has
  // 20 characters, so column 20 is its closing brace, where the reader learns that `window` never
  // came.
  expect_refused<Choice>(Source::Setting, {{R"({"provider":"codex"})", "missing field `window` at line 1 column 20"}});
}

}  // namespace
}  // namespace cv::records
