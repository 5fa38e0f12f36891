#include "cv/ai_usage/codex.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "cv/json/codec.hpp"
#include "cv/testing/temp_dir.hpp"
#include "env.hpp"

namespace cv::ai_usage {
namespace {

using cv::testing::TempDir;
using testing::env_of;

constexpr std::int64_t kFileMs = 1736900000000;

void set_modified(const std::filesystem::path& path, std::int64_t ms) {
  const auto sys = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

void write_log(const std::filesystem::path& path, std::string_view text, std::int64_t modified = kFileMs) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  set_modified(path, modified);
}

// One snapshot line whose "rate_limits" is `limits`.
std::string snapshot(std::string_view limits, std::string_view timestamp = "2025-01-15T10:30:00Z") {
  return R"({"timestamp":")" + std::string(timestamp) + R"(","type":"event","payload":{"rate_limits":)" +
         std::string(limits) + "}}\n";
}

std::string without_lf(std::string line) {
  line.pop_back();
  return line;
}

constexpr std::string_view kPlain = R"({"timestamp":"2025-01-15T10:00:00Z","type":"message","text":"hello"})"
                                    "\n";

TEST(CodexSessionsDir, FromCodexHomeOrTheHomeFolder) {
  TempDir home;
  TempDir codex_home;
  std::filesystem::create_directories(home / ".codex" / "sessions");
  std::filesystem::create_directories(home / "other" / "sessions");
  std::filesystem::create_directories(home / "file");
  std::ofstream(home / "file" / "sessions") << "x";
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::optional<std::filesystem::path> dir;
  };
  const Case cases[] = {
      {"sessions in .codex of HOME", {{"HOME", home.path().string()}}, home / ".codex" / "sessions"},
      {"CODEX_HOME wins",
       {{"CODEX_HOME", (home / "other").string()}, {"HOME", "/nowhere"}},
       home / "other" / "sessions"},
      {"CODEX_HOME without sessions gives none though .codex has one",
       {{"CODEX_HOME", codex_home.path().string()}, {"HOME", home.path().string()}},
       std::nullopt},
      {"USERPROFILE when HOME is unset", {{"USERPROFILE", home.path().string()}}, home / ".codex" / "sessions"},
      {"an empty HOME gives none", {{"HOME", ""}, {"USERPROFILE", home.path().string()}}, std::nullopt},
      {"a file named sessions is no folder", {{"CODEX_HOME", (home / "file").string()}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(codex_sessions_dir(env_of(c.vars)), c.dir) << c.name;
}

TEST(CodexSessionsDir, AnEmptyCodexHomeIsTheCurrentFolder) {
  const auto env = env_of({{"CODEX_HOME", ""}, {"HOME", "/nowhere"}});
  const std::filesystem::path here = std::filesystem::current_path() / "sessions";
  ASSERT_FALSE(std::filesystem::exists(here));
  EXPECT_EQ(codex_sessions_dir(env), std::nullopt);
  std::filesystem::create_directory(here);
  EXPECT_EQ(codex_sessions_dir(env), std::filesystem::path("sessions"));
  std::filesystem::remove(here);
}

TEST(CollectSessionFiles, FourLevelsDeepAndJsonlExactly) {
  TempDir sessions;
  write_log(sessions / "top.jsonl", "");
  write_log(sessions / "a/b/c/d/four.jsonl", "", 7);
  write_log(sessions / "a/b/c/d/e/five.jsonl", "");
  write_log(sessions / "upper.JSONL", "");
  write_log(sessions / "plain.json", "");
  write_log(sessions / ".jsonl", "");
  std::vector<CodexLogFile> files;
  collect_session_files(sessions.path(), files, 0);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(std::filesystem::relative(f.path, sessions.path()).string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a/b/c/d/four.jsonl", "top.jsonl"}));
  for (const auto& f : files) {
    if (f.path.filename() == "four.jsonl") {
      EXPECT_EQ(f.modified_ms, 7);
    }
  }
  files.clear();
  collect_session_files(sessions / "missing", files, 0);
  EXPECT_TRUE(files.empty());
}

TEST(FindJsonKey, DepthFirstWithMembersInByteOrder) {
  struct Case {
    std::string name;
    std::string doc;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"a member of the object itself first", R"({"b":{"k":1},"k":2})", "2"},
      {"then members sorted by name, not in document order", R"({"b":{"k":"b"},"a":{"k":"a"}})", R"("a")"},
      {"upper case sorts before lower case", R"({"a":{"k":"a"},"Z":{"k":"Z"}})", R"("Z")"},
      {"arrays in order", R"([{"x":1},[{"k":[3]}],{"k":4}])", "[3]"},
      {"a match that is not an object ends the search", R"({"k":null,"a":{"k":{}}})", "null"},
      {"none at all", R"({"a":[1,2,{"b":"k"}]})", std::nullopt},
      {"a plain value holds nothing", R"("k")", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto doc = json::parse(c.doc);
    ASSERT_TRUE(doc) << c.name;
    const json::Value* found = find_json_key(*doc, "k");
    EXPECT_EQ(found ? std::optional(json::dump(*found)) : std::nullopt, c.found) << c.name;
  }
}

TEST(CodexSnapshotInTail, EachMalformedSequenceBecomesOneReplacement) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string plan;
  };
  const std::string r = "\xef\xbf\xbd";
  const Case cases[] = {
      {"a stray continuation byte",
       "a\x80"
       "b",
       "a" + r + "b"},
      {"a sequence cut short is one",
       "a\xe2\x82"
       "b",
       "a" + r + "b"},
      {"a character cut by the start of the tail", "\xa9t\xc3\xa9", r + "t\xc3\xa9"},
      {"an overlong form is one per byte", "\xc0\xaf", r + r},
      {"a surrogate is one per byte", "\xed\xa0\x80", r + r + r},
      {"a byte that never begins a character", "\xff\xfe", r + r},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
  };
  for (const auto& c : cases) {
    const auto usage = codex_snapshot_in_tail(R"({"rate_limits":{"plan_type":")" + c.bytes + R"("}})", 7);
    ASSERT_TRUE(usage) << c.name;
    EXPECT_EQ(usage->plan, c.plan) << c.name;
    EXPECT_EQ(usage->as_of, 7) << c.name;
  }
  EXPECT_EQ(codex_snapshot_in_tail("", 7), std::nullopt);
  EXPECT_EQ(codex_snapshot_in_tail("\n\n", 7), std::nullopt);
}

class ReadCodexUsage : public ::testing::Test {
 protected:
  std::string read() { return json::to_json(read_codex_usage(sessions_.path())); }
  std::string windows() {
    const auto usage = read_codex_usage(sessions_.path());
    return json::to_json(usage.windows);
  }
  TempDir sessions_;
};

constexpr std::string_view kNoData =
    R"({"provider":"codex","name":"Codex","plan":null,"windows":[],"source":"local","asOf":null,"error":"no_data"})";

TEST_F(ReadCodexUsage, TheNewestSnapshotBecomesTheRecord) {
  write_log(
      sessions_ / "2025/01/15/rollout.jsonl",
      std::string(kPlain) +
          snapshot(R"({"plan_type":"plus","primary":{"window_minutes":300,"used_percent":42,"resets_at":1736960000},)"
                   R"("secondary":{"window_minutes":10080,"used_percent":7.5,"resets_in_seconds":3600},)"
                   R"("credits":{"has_credits":true,"balance":"12.5"}})") +
          std::string(kPlain));
  EXPECT_EQ(read(), R"({"provider":"codex","name":"Codex","plan":"plus","windows":[)"
                    R"({"id":"five_hour","label":"5h","usedPercent":42.0,"resetsAt":1736960000000,"detail":null},)"
                    R"({"id":"weekly","label":"weekly","usedPercent":7.5,"resetsAt":1736940600000,"detail":null},)"
                    R"({"id":"extra","label":"credits","usedPercent":null,"resetsAt":null,"detail":"12.50"}],)"
                    R"("source":"local","asOf":1736937000000,"error":null})");
}

TEST_F(ReadCodexUsage, NoLogsOrNoSnapshotsGiveNoData) {
  EXPECT_EQ(read(), kNoData);
  write_log(sessions_ / "a.jsonl", std::string(kPlain) + R"({"note":"\"rate_limits\" in a text"})"
                                                         "\n");
  EXPECT_EQ(read(), kNoData);
}

TEST_F(ReadCodexUsage, WindowLengthsGiveIdsAndLabels) {
  struct Case {
    std::string minutes;
    std::string id;
    std::string label;
  };
  const Case cases[] = {
      {"300", "five_hour", "5h"},      {"10080", "weekly", "weekly"},   {"40320", "monthly", "monthly"},
      {"43200", "monthly", "monthly"}, {"44640", "monthly", "monthly"}, {"90", "window", "1 h"},
      {"1440", "window", "24 h"},      {"300.0", "window", "0 h"},      {"-90", "window", "-1 h"},
      {"\"300\"", "window", "0 h"},    {"null", "window", "0 h"},
  };
  for (const auto& c : cases) {
    write_log(sessions_ / "a.jsonl", snapshot(R"({"primary":{"window_minutes":)" + c.minutes + "}}"));
    EXPECT_EQ(windows(), R"([{"id":")" + c.id + R"(","label":")" + c.label +
                             R"(","usedPercent":null,"resetsAt":null,"detail":null}])")
        << c.minutes;
  }
}

TEST_F(ReadCodexUsage, ResetTimesPercentsAndCredits) {
  struct Case {
    std::string name;
    std::string limits;
    std::string windows;
  };
  const std::string w = R"({"id":"window","label":"0 h",)";
  const Case cases[] = {
      {"resets_at wins over resets_in_seconds", R"({"primary":{"resets_at":1736960000,"resets_in_seconds":5}})",
       "[" + w + R"("usedPercent":null,"resetsAt":1736960000000,"detail":null}])"},
      {"a floating resets_at falls back to resets_in_seconds",
       R"({"primary":{"resets_at":1736960000.0,"resets_in_seconds":60}})",
       "[" + w + R"("usedPercent":null,"resetsAt":1736937060000,"detail":null}])"},
      {"a resets_at that overflows in milliseconds gives none",
       R"({"primary":{"resets_at":9223372036854775807,"resets_in_seconds":60}})",
       "[" + w + R"("usedPercent":null,"resetsAt":null,"detail":null}])"},
      {"so does a resets_in_seconds that overflows", R"({"primary":{"resets_in_seconds":-9223372036854775807}})",
       "[" + w + R"("usedPercent":null,"resetsAt":null,"detail":null}])"},
      {"a percent as text is none", R"({"primary":{"used_percent":"42"},"secondary":{"used_percent":42}})",
       "[" + w + R"("usedPercent":null,"resetsAt":null,"detail":null},)" + w +
           R"("usedPercent":42.0,"resetsAt":null,"detail":null}])"},
      {"a primary that is not an object adds nothing", R"({"primary":[1],"secondary":null})", "[]"},
      {"a numeric balance", R"({"credits":{"has_credits":true,"balance":3}})",
       R"([{"id":"extra","label":"credits","usedPercent":null,"resetsAt":null,"detail":"3.00"}])"},
      {"no balance, no detail", R"({"credits":{"has_credits":true}})",
       R"([{"id":"extra","label":"credits","usedPercent":null,"resetsAt":null,"detail":null}])"},
      {"a balance text that is no number, no detail", R"({"credits":{"has_credits":true,"balance":"a lot"}})",
       R"([{"id":"extra","label":"credits","usedPercent":null,"resetsAt":null,"detail":null}])"},
      {"has_credits false adds nothing", R"({"credits":{"has_credits":false,"balance":3}})", "[]"},
      {"has_credits as text adds nothing", R"({"credits":{"has_credits":"true","balance":3}})", "[]"},
      {"no has_credits adds nothing", R"({"credits":{"balance":3}})", "[]"},
  };
  for (const auto& c : cases) {
    write_log(sessions_ / "a.jsonl", snapshot(c.limits));
    EXPECT_EQ(windows(), c.windows) << c.name;
  }
}

TEST_F(ReadCodexUsage, WhichLineIsTheSnapshot) {
  struct Case {
    std::string name;
    std::string log;
    std::optional<std::string> plan;
    std::optional<std::int64_t> as_of;
  };
  const Case cases[] = {
      {"the one nearest the end wins", snapshot(R"({"plan_type":"old"})") + snapshot(R"({"plan_type":"new"})"), "new",
       1736937000000},
      {"lines after it do not matter", snapshot(R"({"plan_type":"p"})") + std::string(kPlain) + "not json\n", "p",
       1736937000000},
      {"a top-level null rate_limits skips the line though a nested one exists",
       R"({"rate_limits":null,"payload":{"rate_limits":{"plan_type":"nested"}}})"
       "\n",
       std::nullopt, std::nullopt},
      {"a nested one alone is used", snapshot(R"({"plan_type":"nested"})"), "nested", 1736937000000},
      {"a line that does not parse is skipped",
       snapshot(R"({"plan_type":"ok"})") + R"({"rate_limits":{)"
                                           "\n",
       "ok", 1736937000000},
      {"no timestamp: the file's time", R"({"payload":{"rate_limits":{"plan_type":"t"}}})", "t", kFileMs},
      {"a timestamp that does not read: the file's time", snapshot(R"({"plan_type":"t"})", "yesterday"), "t", kFileMs},
      {"a last line without its LF counts", without_lf(snapshot(R"({"plan_type":"b"})")), "b", 1736937000000},
      {"a CR LF line", without_lf(snapshot(R"({"plan_type":"a"})")) + "\r\n" + std::string(kPlain), "a", 1736937000000},
      {"a bad byte becomes U+FFFD", snapshot("{\"plan_type\":\"pro\xff\"}"), "pro\xef\xbf\xbd", 1736937000000},
  };
  for (const auto& c : cases) {
    write_log(sessions_ / "a.jsonl", c.log);
    const auto usage = read_codex_usage(sessions_.path());
    EXPECT_EQ(usage.plan, c.plan) << c.name;
    EXPECT_EQ(usage.as_of, c.as_of) << c.name;
  }
}

TEST_F(ReadCodexUsage, ASnapshotWithNoLimitsStillCounts) {
  write_log(sessions_ / "a.jsonl", snapshot("{}"));
  EXPECT_EQ(
      read(),
      R"({"provider":"codex","name":"Codex","plan":null,"windows":[],"source":"local","asOf":1736937000000,"error":null})");
}

TEST_F(ReadCodexUsage, OnlyTheLastHalfMebibyteOfAFileIsRead) {
  std::string filler;
  while (filler.size() < CODEX_TAIL_BYTES) filler += kPlain;
  write_log(sessions_ / "a.jsonl", snapshot(R"({"plan_type":"early"})") + filler);
  EXPECT_EQ(read(), kNoData);
  // A snapshot cut by the start of the tail is a line that does not parse.
  write_log(sessions_ / "a.jsonl", snapshot(R"({"plan_type":"cut"})") + filler.substr(0, CODEX_TAIL_BYTES - 40));
  EXPECT_EQ(read(), kNoData);
  write_log(sessions_ / "a.jsonl", snapshot(R"({"plan_type":"whole"})") + filler.substr(0, CODEX_TAIL_BYTES - 200));
  EXPECT_EQ(read_codex_usage(sessions_.path()).plan, "whole");
}

TEST_F(ReadCodexUsage, TheTwentyNewestFilesAreExamined) {
  // 25 logs: the five oldest hold snapshots, the newer ones none.
  for (int i = 0; i < 25; ++i) {
    const std::string body = i < 5 ? snapshot(R"({"plan_type":"old"})") : std::string(kPlain);
    write_log(sessions_ / ("day" + std::to_string(i % 3)) / ("log" + std::to_string(i) + ".jsonl"), body,
              kFileMs + i * 1000);
  }
  EXPECT_EQ(read(), kNoData);
  // The fifth oldest, newest of the snapshots, is among the 20 once it is younger.
  set_modified(sessions_ / "day1" / "log4.jsonl", kFileMs + 4500);
  EXPECT_EQ(read_codex_usage(sessions_.path()).plan, std::nullopt);
  set_modified(sessions_ / "day1" / "log4.jsonl", kFileMs + 5500);
  EXPECT_EQ(read_codex_usage(sessions_.path()).plan, "old");
}

TEST_F(ReadCodexUsage, ANewerFileWithoutASnapshotLetsTheNextDecide) {
  write_log(sessions_ / "older.jsonl", snapshot(R"({"plan_type":"older"})"), kFileMs);
  write_log(sessions_ / "newer.jsonl", std::string(kPlain), kFileMs + 1000);
  EXPECT_EQ(read_codex_usage(sessions_.path()).plan, "older");
}

TEST_F(ReadCodexUsage, AnUnreadableFileStillCountsTowardTheTwenty) {
  // The newest "log" is a named pipe, which is never read: it takes one of the
  // twenty places, so the oldest snapshot file is the 21st and unseen.
  for (int i = 0; i < 19; ++i)
    write_log(sessions_ / ("log" + std::to_string(i) + ".jsonl"), kPlain, kFileMs + 10'000 + i);
  write_log(sessions_ / "oldest.jsonl", snapshot(R"({"plan_type":"old"})"), kFileMs);
  EXPECT_EQ(read_codex_usage(sessions_.path()).plan, "old");
  const auto pipe = sessions_ / "pipe.jsonl";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  set_modified(pipe, kFileMs + 20'000);
  EXPECT_EQ(read(), kNoData);
}

}  // namespace
}  // namespace cv::ai_usage
