/*
 * Checks that the newest quota hit is found in a folder of dated log files and that its local wall
 * time becomes UTC. Tests on the fixture write logs into a temporary folder, read them with a zone
 * conversion that by default changes nothing, and compare the whole JSON record as text. Others
 * drive the backward line reader from memory, with small blocks, tight limits and failing reads,
 * or switch TZ for the length of one test to check real zone rules.
 */
#include "cv/ai_usage/antigravity.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "../src/files.hpp"
#include "../src/text.hpp"
#include "cv/ai_usage/timestamp.hpp"
#include "cv/json/codec.hpp"
#include "cv/testing/temp_dir.hpp"
#include "env.hpp"

namespace cv::ai_usage {
namespace {

using cv::testing::TempDir;
using testing::env_of;

// An existing log is replaced, which lets a test rewrite the same name; binary mode keeps "\r" and
// malformed bytes as given.
void write_antigravity_log(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The timestamp must parse, as the optional is dereferenced without a check.
std::int64_t at(std::string_view timestamp) { return *parse_timestamp_ms(timestamp); }

// Compared as text, so the order of the members and the explicit nulls count too.
constexpr std::string_view kNoHit =
    R"x({"provider":"antigravity","name":"Gemini (Antigravity)","plan":null,"windows":[],"source":"local","asOf":null,"error":"no_percent"})x";

// Only asOf varies between hits; the window carries no percentage, because a hit in the log tells
// only that the quota was reached.
std::string hit_record(std::int64_t ms) {
  return R"x({"provider":"antigravity","name":"Gemini (Antigravity)","plan":null,"windows":[)x"
         R"({"id":"quota_hit","label":"quota reached","usedPercent":null,"resetsAt":null,"detail":null}],)"
         R"("source":"local","asOf":)" +
         std::to_string(ms) + R"(,"error":null})";
}

TEST(AntigravityLogDir, UnderTheHomeFolderWhenTheToolsFolderExists) {
  TempDir home;
  TempDir bare;
  // Only the tool's own folder is made, not the log folder in it, and the path to the latter is
  // still expected.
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
  // The four bytes after the level are read as two numbers of two bytes each. In "E+1-5" they are
  // month 1 and day -5, which lies six days before day 1. The hours of the overflow case still fit
  // 64 bits by themselves; it is their conversion to a smaller unit that overflows. Fractions are
  // dropped, so .789012 leaves no trace in the expected time.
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

// The tests of the log's layout take its wall-clock times as UTC; those of the zone say which.
class ReadAntigravityUsage : public ::testing::Test {
 protected:
  // The default conversion returns its argument, so expected times can be written with a "Z";
  // tests about zones pass a function of their own.
  std::string read(const WallToUtc& local = [](std::int64_t ms) { return ms; }) {
    return json::to_json(read_antigravity_usage(logs_.path(), local));
  }
  // GoogleTest builds a new fixture for each test, so no test sees the TempDir object of another.
  TempDir logs_;
};

TEST_F(ReadAntigravityUsage, TheNameThatSortsHighestDecides) {
  write_antigravity_log(logs_ / "cli-2025-01-15.log", "E0115 08:00:00.1 RESOURCE_EXHAUSTED\n");
  // The hit stands between ordinary lines, so it has to be searched for rather than taken from the
  // last line.
  write_antigravity_log(logs_ / "cli-2025-02-01.log",
                        "I0201 09:00:00.0 start\nE0201 09:30:00.5 RESOURCE_EXHAUSTED\nI0201 10:00:00 ok\n");
  EXPECT_EQ(read(), hit_record(at("2025-02-01T09:30:00Z")));
}

TEST_F(ReadAntigravityUsage, FilesThatAreNotTheToolsLogsAreNeverRead) {
  write_antigravity_log(logs_ / "cli-2025-01-15.log", "E0115 08:00:00 RESOURCE_EXHAUSTED\n");
  // Each name departs from the pattern in its own way: the prefix, missing digits, a letter among
  // the digits, the extension, or its case. The hits are dated March, so reading one of them would
  // show in the result.
  for (const char* name : {"server-2025.log", "cli-.log", "cli-20x5.log", "cli-2025.txt", "cli-2026.LOG"})
    write_antigravity_log(logs_ / name, "E0301 08:00:00 RESOURCE_EXHAUSTED\n");
  // The byte 0xff occurs in no well-formed UTF-8. The name itself is a proper one and sorts above
  // the January log, so its hit would decide if the file were accepted.
  write_antigravity_log(logs_ / "cli-2025-12-31.log", "E1231 08:00:00 RESOURCE_EXHAUSTED \xff\n");
  EXPECT_EQ(read(), hit_record(at("2025-01-15T08:00:00Z"))) << "a file that is not UTF-8 is passed over too";
}

TEST_F(ReadAntigravityUsage, TheYearComesFromTheFileName) {
  write_antigravity_log(logs_ / "cli-2024-12-31.log", "E0101 00:10:00 RESOURCE_EXHAUSTED\n");
  EXPECT_EQ(read(), hit_record(at("2024-01-01T00:10:00Z")));
}

TEST_F(ReadAntigravityUsage, TheLastHitOfAFileDecidesEvenWhenItsTimeDoesNotRead) {
  // The older log gives the answer only once the newer one is passed over, in the second half of
  // the test.
  write_antigravity_log(logs_ / "cli-2025-01-10.log", "E0110 07:00:00 RESOURCE_EXHAUSTED\n");
  write_antigravity_log(
      logs_ / "cli-2025-01-20.log",
      "E0120 06:00:00 RESOURCE_EXHAUSTED first\nE0120 06:30:00 RESOURCE_EXHAUSTED second\r\nI0120 07:00:00 ok");
  EXPECT_EQ(read(), hit_record(at("2025-01-20T06:30:00Z"))) << "the hit nearer the end";
  // Replaces the log: the space in its last hit comes too early for a date, and the good hit at
  // 06:00 above it is not tried instead.
  write_antigravity_log(logs_ / "cli-2025-01-20.log",
                        "E0120 06:00:00 RESOURCE_EXHAUSTED\nE01 20 06:30:00 RESOURCE_EXHAUSTED\n");
  EXPECT_EQ(read(), hit_record(at("2025-01-10T07:00:00Z"))) << "a malformed last hit passes over its file";
}

TEST_F(ReadAntigravityUsage, NoHitAnywhereIsNoPercent) {
  // The folder is still empty here; the log written next lacks the marker in upper case, and both
  // give the same record.
  EXPECT_EQ(read(), kNoHit);
  write_antigravity_log(logs_ / "cli-2025-01-15.log", "I0115 08:00:00 resource_exhausted in lower case\n");
  EXPECT_EQ(read(), kNoHit);
}

TEST_F(ReadAntigravityUsage, ALogOverSixtyFourMibIsReadFromItsLastSixtyFourMib) {
  // A fallback whose time shows up when the big log yields no hit.
  write_antigravity_log(logs_ / "cli-2025-01-10.log", "E0110 07:00:00 RESOURCE_EXHAUSTED\n");
  // 70 MiB: a hit near the start that lies before the last 64 MiB, a line that the tail
  // cuts into, and the newest hit at the end.
  const std::filesystem::path big = logs_ / "cli-2025-01-20.log";
  write_antigravity_log(big, "E0120 01:00:00 RESOURCE_EXHAUSTED long ago\n");
  {
    std::ofstream out(big, std::ios::binary | std::ios::app);
    const std::string filler(1023, 'x');
    // With its newline each line has 1024 bytes, so 70 * 1024 of them make 70 MiB.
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
    // After the 1000 fillers come exactly 64 MiB: inner, the second filler, one newline and last.
    // The tail therefore starts at the first byte of inner, which would pass for a hit at 05:00 if
    // the cut line were given.
    out << "E0120 01:00:00 " << std::string(1000, 'x') << inner
        << std::string((std::size_t{64} << 20) - inner.size() - 1 - last.size(), 'x') << '\n'
        << last;
  }
  EXPECT_EQ(read(), hit_record(at("2025-01-10T07:00:00Z"))) << "the older file decides";
}

// The lines of a text read from its end a few bytes at a time are those of the whole text read at once.
TEST(BackwardLines, GiveTheLinesOfTheWholeTextAtAnyBlockSize) {
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one newline", "\n"},
      {"no final newline", "a\nbb\nccc"},
      {"a final newline and empty lines", "a\n\n\nb\n"},
      {"carriage returns before newlines only", "a\r\nb\r\r\nc\r"},
      {"a newline at a block's edge", "abcdefg\nhijklmn\n"},
      {"multi-byte characters across blocks", "\xc3\xa9t\xc3\xa9\n\xe2\x82\xac\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> whole;
    detail::LinesFromEnd at_once(c.text);
    while (const auto line = at_once.next()) whole.emplace_back(*line);
    for (const std::size_t block : {1u, 2u, 3u, 7u, 64u}) {
      std::size_t reads = 0;
      // The byte limit equals the text's size and no line reaches 1024 bytes, so neither limit
      // takes a line away and the results can be compared in full.
      detail::BackwardLines lines(
          [&](std::size_t offset, std::span<char> into) -> cv::expected<std::size_t, std::string> {
            ++reads;
            // copy returns how many characters it took and throws for an offset past the end, so a
            // read outside the text would not go unnoticed.
            return c.text.copy(into.data(), into.size(), offset);
          },
          c.text.size(), {c.text.size(), block, 1024});
      std::vector<std::string> given;
      while (const auto line = lines.next().value()) given.emplace_back(*line);
      EXPECT_EQ(given, whole) << c.name << ", blocks of " << block;
      // Each byte is read once: a block that ends inside a line is kept, not read again.
      EXPECT_EQ(lines.bytes_read(), c.text.size()) << c.name << ", blocks of " << block;
      // The one extra read is for a partial block: 16 bytes in blocks of 7 take 3 reads, and 16 /
      // 7 + 1 is 3.
      EXPECT_LE(reads, c.text.size() / block + 1) << c.name << ", blocks of " << block;
    }
  }
}

TEST(BackwardLines, StopAtTheirLimitsAndAtAFailedRead) {
  const std::string text = "first line\nsecond\n" + std::string(40, 'x') + "\nlast";
  const auto from_memory = [&](std::size_t offset, std::span<char> into) -> cv::expected<std::size_t, std::string> {
    return text.copy(into.data(), into.size(), offset);
  };
  auto all = [&](detail::BackwardLines lines) {
    // The lines are copied, because a view from next is valid only until the following call.
    std::vector<std::string> given;
    while (const auto line = lines.next().value()) given.emplace_back(*line);
    return given;
  };
  // The text has 63 bytes, so a limit three bytes short puts the first readable offset at 3,
  // inside "first line".
  EXPECT_EQ(all({from_memory, text.size(), {text.size() - 3, 4, 100}}),
            (std::vector<std::string>{"last", std::string(40, 'x'), "second"}))
      << "the last bytes begin inside the first line: it is not given";
  // "first line" and its newline take 11 bytes, so reading may go back exactly to the "s" of
  // "second".
  EXPECT_EQ(all({from_memory, text.size(), {text.size() - 11, 4, 100}}),
            (std::vector<std::string>{"last", std::string(40, 'x')}))
      << "the last bytes begin at a line: the byte before is unknown, so it is not given either";
  // The 40 x's exceed the limit of 20, so blocks of 4 are read and dropped up to the newline
  // before them, and the lines beyond are given as usual.
  EXPECT_EQ(all({from_memory, text.size(), {text.size(), 4, 20}}),
            (std::vector<std::string>{"last", "second", "first line"}))
      << "a line over the longest is passed over";
  EXPECT_EQ(all({from_memory, text.size(), {0, 4, 100}}), std::vector<std::string>{}) << "nothing may be read";

  int reads = 0;
  // The first block of 8 bytes is "xxx\nlast", which holds a whole line, so one read serves the
  // first call. The second call finds no newline in "xxx", has to read again and meets the
  // failure.
  detail::BackwardLines failing(
      [&](std::size_t offset, std::span<char> into) -> cv::expected<std::size_t, std::string> {
        if (++reads > 1) return cv::unexpected(std::string("Input/output error"));
        return text.copy(into.data(), into.size(), offset);
      },
      text.size(), {text.size(), 8, 100});
  EXPECT_EQ(failing.next().value(), std::optional<std::string_view>("last"));
  EXPECT_EQ(failing.next().error(), "Input/output error");
  // Half of each block comes back, so 4 bytes arrive where 8 were asked for.
  detail::BackwardLines shrunk(
      [&](std::size_t, std::span<char> into) -> cv::expected<std::size_t, std::string> { return into.size() / 2; },
      text.size(), {text.size(), 8, 100});
  EXPECT_EQ(shrunk.next().error(), "file changed while read") << "the file was cut short after its size was taken";
}

// A big log with its newest hit near the end: a refresh reads that end, not the log.
TEST_F(ReadAntigravityUsage, ABigLogCostsKilobytesWhenItsNewestHitIsNearItsEnd) {
  const std::filesystem::path big = logs_ / "cli-2025-01-20.log";
  write_antigravity_log(big, "E0120 01:00:00 RESOURCE_EXHAUSTED long ago\n");
  {
    // 200 MB of the file are a hole: quick to make, and read as bytes all the same.
    const int fd = ::open(big.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The file is lengthened from its one line to 200,000,000 bytes, and the added part reads as
    // zeros.
    ASSERT_EQ(::ftruncate(fd, 200'000'000), 0);
    ::close(fd);
    std::ofstream out(big, std::ios::binary | std::ios::app);
    // The leading newline closes the run of zeros, so that the hit starts a line of its own.
    out << "\nE0120 09:15:00 RESOURCE_EXHAUSTED newest\n";
    for (int i = 0; i < 50; ++i) out << "I0120 09:16:00.000000 12345 main.cc:10] ok, a line of the tool's own\n";
  }
  // On Linux, rchar in /proc/self/io counts the bytes that the process got from read calls,
  // whether or not they came from the disk.
  auto read_bytes = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
      if (key == "rchar:") return value;
    return std::uint64_t{0};
  };
  const std::uint64_t before = read_bytes();
  EXPECT_EQ(read(), hit_record(at("2025-01-20T09:15:00Z")));
  // The difference also takes in reading the counter itself, so the bound of 64 KiB leaves room
  // beyond the end of the log.
  EXPECT_LT(read_bytes() - before, std::uint64_t{64} << 10);
}

// The zone is the process's, switched here for the length of a test.
class InTimeZone {
 public:
  explicit InTimeZone(const char* zone) {
    // The value is copied, as setenv may invalidate the pointer from getenv. No value is
    // remembered as such, since an unset TZ and an empty one mean different zones.
    if (const char* was = std::getenv("TZ")) was_ = was;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // A copy would put the old zone back a second time, perhaps in the middle of another test.
  InTimeZone(const InTimeZone&) = delete;
  InTimeZone& operator=(const InTimeZone&) = delete;
  ~InTimeZone() {
    if (was_) ::setenv("TZ", was_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> was_;
};

TEST(LocalWallToUtc, PlacesWallTimesInTheLocalZoneWithItsSummerTime) {
  const InTimeZone paris("Europe/Paris");
  struct Case {
    std::string name;
    std::int64_t wall;
    std::optional<std::int64_t> utc;
  };
  // The "Z" only lets at() turn a wall-clock reading into milliseconds. In the last case
  // 23:59:59.250 is -750, that is second -1 plus 250 milliseconds, and the 250 must survive the
  // conversion.
  const Case cases[] = {
      {"winter: an hour ahead", at("2025-01-15T12:34:56.789Z"), at("2025-01-15T11:34:56.789Z")},
      {"summer: two hours ahead", at("2025-07-15T12:00:00Z"), at("2025-07-15T10:00:00Z")},
      {"before 1970", at("1969-12-31T23:30:00Z"), at("1969-12-31T22:30:00Z")},
      {"milliseconds below a negative second", at("1969-12-31T23:59:59.250Z"), at("1969-12-31T22:59:59.250Z")},
  };
  for (const auto& c : cases) EXPECT_EQ(local_wall_to_utc(c.wall), c.utc) << c.name;
}

TEST_F(ReadAntigravityUsage, LogTimesAreLocalUnlessTheLogsHeaderSaysUtc) {
  const std::int64_t hour = 3'600'000;
  // A zone an hour ahead shows a later clock than UTC, so the hour comes off. Times under a UTC
  // header must not pass through this, which is how the cases tell the two readings apart.
  const WallToUtc an_hour_ahead = [&](std::int64_t wall) { return wall - hour; };
  const std::string hit = "E0120 09:15:00.5 RESOURCE_EXHAUSTED\n";
  struct Case {
    std::string name;
    std::string head;
    std::int64_t as_of;
  };
  const Case cases[] = {
      {"no header", "", at("2025-01-20T09:15:00Z") - hour},
      {"a local-time header", "Log file created at: 2025/01/20 08:00:00\nRunning on machine: box\n",
       at("2025-01-20T09:15:00Z") - hour},
      {"a UTC header", "Log file created at: 2025/01/20 08:00:00 UTC\nRunning on machine: box\n",
       at("2025-01-20T09:15:00Z")},
      {"a UTC header ending in a carriage return", "Log file created at: 2025/01/20 08:00:00 UTC\r\n",
       at("2025-01-20T09:15:00Z")},
      {"a UTC header that is not the first line", "\nLog file created at: 2025/01/20 08:00:00 UTC\n",
       at("2025-01-20T09:15:00Z") - hour},
      {"UTC elsewhere in the first line", "I0120 08:00:00 clock in UTC\n", at("2025-01-20T09:15:00Z") - hour},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same log, so the header of the one before has no effect.
    write_antigravity_log(logs_ / "cli-2025-01-20.log", c.head + hit);
    EXPECT_EQ(read(an_hour_ahead), hit_record(c.as_of)) << c.name;
  }
  write_antigravity_log(logs_ / "cli-2025-01-10.log", "E0110 07:00:00 RESOURCE_EXHAUSTED\n");
  write_antigravity_log(logs_ / "cli-2025-01-20.log", hit);
  // Times after 15 January are refused, so the hit of the 20th cannot be placed and the one of the
  // 10th is taken.
  EXPECT_EQ(read([&](std::int64_t wall) -> std::optional<std::int64_t> {
              if (wall > at("2025-01-15T00:00:00Z")) return std::nullopt;
              return wall;
            }),
            hit_record(at("2025-01-10T07:00:00Z")))
      << "a time the zone cannot place passes over its file";
}

// As a user in Paris sees it: a hit logged twenty minutes ago is twenty minutes old.
TEST_F(ReadAntigravityUsage, AHitTwentyMinutesAgoInParisIsTwentyMinutesOld) {
  const InTimeZone paris("Europe/Paris");
  // A whole number of seconds, so the expected asOf is simply this times 1000; the fraction
  // written into the line must be dropped.
  const std::time_t then = std::time(nullptr) - 20 * 60;
  std::tm local{};
  ASSERT_NE(::localtime_r(&then, &local), nullptr);
  char line[64];
  std::strftime(line, sizeof line, "E%m%d %H:%M:%S.123456 RESOURCE_EXHAUSTED\n", &local);
  // The year comes from the local time, like the month and day in the line, because around New
  // Year it can differ from the UTC year. tm_year counts from 1900.
  write_antigravity_log(logs_ / ("cli-" + std::to_string(local.tm_year + 1900) + "-01-01.log"), line);
  // No conversion is passed, unlike in the fixture's read, so the default one has to apply the
  // Paris zone.
  EXPECT_EQ(json::to_json(read_antigravity_usage(logs_.path())), hit_record(std::int64_t{then} * 1000));
}

}  // namespace
}  // namespace cv::ai_usage
