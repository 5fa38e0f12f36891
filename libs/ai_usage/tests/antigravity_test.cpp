#include "cv/ai_usage/antigravity.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cv/ai_usage/timestamp.hpp"
#include "cv/json/codec.hpp"
#include "cv/testing/temp_dir.hpp"
#include "env.hpp"

namespace cv::ai_usage {
namespace {

using cv::testing::TempDir;
using testing::env_of;

void write_antigravity_log(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::int64_t at(std::string_view timestamp) { return *parse_timestamp_ms(timestamp); }

constexpr std::string_view kNoHit =
    R"x({"provider":"antigravity","name":"Gemini (Antigravity)","plan":null,"windows":[],"source":"local","asOf":null,"error":"no_percent"})x";

std::string hit_record(std::int64_t ms) {
  return R"x({"provider":"antigravity","name":"Gemini (Antigravity)","plan":null,"windows":[)x"
         R"({"id":"quota_hit","label":"quota reached","usedPercent":null,"resetsAt":null,"detail":null}],)"
         R"("source":"local","asOf":)" +
         std::to_string(ms) + R"(,"error":null})";
}

TEST(AntigravityLogDir, UnderTheHomeFolderWhenTheToolsFolderExists) {
  TempDir home;
  TempDir bare;
  std::filesystem::create_directories(home / ".gemini" / "antigravity-cli");
  const auto log = home / ".gemini" / "antigravity-cli" / "log";
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::optional<std::filesystem::path> dir;
  };
  const Case cases[] = {
      {"HOME with the tool's folder, no log folder yet", {{"HOME", home.path().string()}}, log},
      {"USERPROFILE when HOME is unset", {{"USERPROFILE", home.path().string()}}, log},
      {"an empty HOME gives none", {{"HOME", ""}, {"USERPROFILE", home.path().string()}}, std::nullopt},
      {"a home without the tool gives none", {{"HOME", bare.path().string()}}, std::nullopt},
      {"no home gives none", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(antigravity_log_dir(env_of(c.vars)), c.dir) << c.name;
  EXPECT_EQ(json::to_json(read_antigravity_usage(log)), kNoHit) << "a missing log folder is no hit";
}

TEST(ParseLogLineTime, TheDateAfterTheLevelAndTheTimeAfterIt) {
  struct Case {
    std::string name;
    std::string line;
    std::optional<std::int64_t> ms;
  };
  const Case cases[] = {
      {"level, date, time with a fraction", "E0115 12:34:56.789012 quota RESOURCE_EXHAUSTED",
       at("2025-01-15T12:34:56Z")},
      {"no fraction", "W0115 12:34:56 x", at("2025-01-15T12:34:56Z")},
      {"several blanks and a tab before the time", "E0115  \t 01:02:03", at("2025-01-15T01:02:03Z")},
      {"further date bytes are ignored", "E0115-x 01:02:03", at("2025-01-15T01:02:03Z")},
      {"signed month and day are not range-checked", "E+1-5 00:00:00", at("2025-01-01T00:00:00Z") - 6 * 86'400'000},
      {"two time pieces give none", "E0115 12:34 x", std::nullopt},
      {"an empty piece gives none", "E0115 12::34:56", std::nullopt},
      {"a date of three bytes gives none", "E011 12:34:56", std::nullopt},
      {"the first space before four date bytes gives none", "E01 15 12:34:56", std::nullopt},
      {"no space gives none", "E0115", std::nullopt},
      {"nothing after the space gives none", "E0115 ", std::nullopt},
      {"a first character of two bytes gives none",
       "\xc3\xa9"
       "0115 12:34:56",
       std::nullopt},
      {"an empty line gives none", "", std::nullopt},
      {"a month that is not a number gives none", "Ex115 12:34:56", std::nullopt},
      {"hours that overflow give none", "E0115 9223372036854775807:00:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_log_line_time(c.line, 2025), c.ms) << c.name;
}

class ReadAntigravityUsage : public ::testing::Test {
 protected:
  std::string read() { return json::to_json(read_antigravity_usage(logs_.path())); }
  TempDir logs_;
};

TEST_F(ReadAntigravityUsage, TheNameThatSortsHighestDecides) {
  write_antigravity_log(logs_ / "cli-2025-01-15.log", "E0115 08:00:00.1 RESOURCE_EXHAUSTED\n");
  write_antigravity_log(logs_ / "cli-2025-02-01.log",
                        "I0201 09:00:00.0 start\nE0201 09:30:00.5 RESOURCE_EXHAUSTED\nI0201 10:00:00 ok\n");
  EXPECT_EQ(read(), hit_record(at("2025-02-01T09:30:00Z")));
}

TEST_F(ReadAntigravityUsage, FilesThatAreNotTheToolsLogsAreNeverRead) {
  write_antigravity_log(logs_ / "cli-2025-01-15.log", "E0115 08:00:00 RESOURCE_EXHAUSTED\n");
  for (const char* name : {"server-2025.log", "cli-.log", "cli-20x5.log", "cli-2025.txt", "cli-2026.LOG"})
    write_antigravity_log(logs_ / name, "E0301 08:00:00 RESOURCE_EXHAUSTED\n");
  write_antigravity_log(logs_ / "cli-2025-12-31.log", "E1231 08:00:00 RESOURCE_EXHAUSTED \xff\n");
  EXPECT_EQ(read(), hit_record(at("2025-01-15T08:00:00Z"))) << "a file that is not UTF-8 is passed over too";
}

TEST_F(ReadAntigravityUsage, TheYearComesFromTheFileName) {
  write_antigravity_log(logs_ / "cli-2024-12-31.log", "E0101 00:10:00 RESOURCE_EXHAUSTED\n");
  EXPECT_EQ(read(), hit_record(at("2024-01-01T00:10:00Z")));
}

TEST_F(ReadAntigravityUsage, TheLastHitOfAFileDecidesEvenWhenItsTimeDoesNotRead) {
  write_antigravity_log(logs_ / "cli-2025-01-10.log", "E0110 07:00:00 RESOURCE_EXHAUSTED\n");
  write_antigravity_log(
      logs_ / "cli-2025-01-20.log",
      "E0120 06:00:00 RESOURCE_EXHAUSTED first\nE0120 06:30:00 RESOURCE_EXHAUSTED second\r\nI0120 07:00:00 ok");
  EXPECT_EQ(read(), hit_record(at("2025-01-20T06:30:00Z"))) << "the hit nearer the end";
  write_antigravity_log(logs_ / "cli-2025-01-20.log",
                        "E0120 06:00:00 RESOURCE_EXHAUSTED\nE01 20 06:30:00 RESOURCE_EXHAUSTED\n");
  EXPECT_EQ(read(), hit_record(at("2025-01-10T07:00:00Z"))) << "a malformed last hit passes over its file";
}

TEST_F(ReadAntigravityUsage, NoHitAnywhereIsNoPercent) {
  EXPECT_EQ(read(), kNoHit);
  write_antigravity_log(logs_ / "cli-2025-01-15.log", "I0115 08:00:00 resource_exhausted in lower case\n");
  EXPECT_EQ(read(), kNoHit);
}

TEST_F(ReadAntigravityUsage, ALogOverSixtyFourMibIsReadFromItsLastSixtyFourMib) {
  write_antigravity_log(logs_ / "cli-2025-01-10.log", "E0110 07:00:00 RESOURCE_EXHAUSTED\n");
  // 70 MiB: a hit near the start that lies before the last 64 MiB, a line that the tail
  // cuts into, and the newest hit at the end.
  const std::filesystem::path big = logs_ / "cli-2025-01-20.log";
  write_antigravity_log(big, "E0120 01:00:00 RESOURCE_EXHAUSTED long ago\n");
  {
    std::ofstream out(big, std::ios::binary | std::ios::app);
    const std::string filler(1023, 'x');
    for (int i = 0; i < 70 * 1024; ++i) out << filler << '\n';
    out << "E0120 09:15:00 RESOURCE_EXHAUSTED newest\nI0120 09:16:00 ok\n";
  }
  ASSERT_GT(std::filesystem::file_size(big), std::uintmax_t{64} << 20);
  EXPECT_EQ(read(), hit_record(at("2025-01-20T09:15:00Z")));

  // The last 64 MiB begin inside a line, just where it reads like a hit of its own: that line is not read.
  {
    const std::string inner = "E0120 05:00:00 RESOURCE_EXHAUSTED ";
    const std::string last = "I0120 09:16:00 ok\n";
    std::ofstream out(big, std::ios::binary | std::ios::trunc);
    out << "E0120 01:00:00 " << std::string(1000, 'x') << inner
        << std::string((std::size_t{64} << 20) - inner.size() - 1 - last.size(), 'x') << '\n'
        << last;
  }
  EXPECT_EQ(read(), hit_record(at("2025-01-10T07:00:00Z"))) << "the older file decides";
}

}  // namespace
}  // namespace cv::ai_usage
