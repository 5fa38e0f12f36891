/*
 * Checks the path of a log record: LogFilter decides by level and target whether it is wanted,
 * RepeatFold holds back repeated warnings, format_log_line turns it into one line of text, and
 * DailyLogFile appends lines to the file of the given day. Times and days are passed in as
 * arguments, so no test sleeps or depends on today's date. The file tests run on a small disk that
 * can be filled and emptied, to show what becomes of lines that meet a full disk.
 */
#include "kernel/logging.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cv/file_io.hpp"
#include "cv/testing/temp_dir.hpp"
#include "small_disk.hpp"

namespace cv::app {
namespace {

using log::Level;

TEST(LogFilter, Directives) {
  struct Case {
    const char* spec;
    Level level;
    const char* target;
    bool enabled;
  };
  // The longest matching target wins, whatever the order in the spec: with
  // "debug,cv_core::db=warn,cv_core=trace" a record from cv_core::db follows "warn", so Info is
  // off, while cv_core::ids follows "trace". A target matches whole module names, which is why
  // cv_corex does not fall under cv_core. Where a spec has no bare level, as in "cv_core=debug",
  // other targets still log errors.
  const Case cases[] = {
      {"info", Level::Info, "corvantis_lib", true},
      {"info", Level::Debug, "corvantis_lib", false},
      {"warn", Level::Info, "cv_core::db", false},
      {"debug", Level::Debug, "corvantis_lib::windows", true},
      {"off", Level::Error, "corvantis_lib", false},
      {"info,cv_core=debug", Level::Debug, "cv_core::db", true},
      {"info,cv_core=debug", Level::Debug, "cv_corex", false},
      {"info,cv_core=debug", Level::Debug, "corvantis_lib", false},
      {"debug,cv_core::db=warn,cv_core=trace", Level::Info, "cv_core::db", false},
      {"debug,cv_core::db=warn,cv_core=trace", Level::Trace, "cv_core::ids", true},
      {"cv_core=debug", Level::Warn, "corvantis_lib", false},
      {"cv_core=debug", Level::Error, "corvantis_lib", true},
  };
  for (const auto& c : cases) {
    auto f = LogFilter::parse(c.spec);
    // The loop must stop here on a refused spec, since the next line dereferences the result.
    ASSERT_TRUE(f) << c.spec;
    EXPECT_EQ(f->enabled(c.level, c.target), c.enabled) << c.spec << " " << c.target;
  }
  // One bad directive refuses the whole spec: the last one begins with a valid "info" and still
  // gives nothing.
  for (const char* bad : {"", "loud", "=info", "cv_core=", "info,,x=bogus"}) EXPECT_FALSE(LogFilter::parse(bad)) << bad;
}

TEST(LogLine, LevelModuleMessageAndFields) {
  // These milliseconds are 2025-12-06T05:46:40.123 in UTC. The expected line shows the level
  // padded on the left to five characters, so INFO has two spaces before it and ERROR would have
  // one.
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123));
  const log::Record r{
      Level::Info, "corvantis_lib", "starting", {{"strategy", "Plugin"}, {"data_dir", "/home/u/.local/share/x"}}};
  EXPECT_EQ(format_log_line(when, r),
            "2025-12-06T05:46:40.123Z  INFO corvantis_lib: starting strategy=Plugin data_dir=/home/u/.local/share/x");
}

TEST(LogLine, ControlCharactersAreEscapedSoARecordIsOneLine) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123));
  struct Case {
    const char* name;
    std::string value;
    const char* written;
  };
  // The value with the NUL is built with its length of 7, because a plain C string would end at
  // the NUL. The backslash is doubled so that a real line break, written as \n, differs from a
  // value that holds a backslash and an n.
  const Case cases[] = {
      {"a forged record after a line break", "x\n2025-12-06T05:46:40.123Z ERROR cv_core::db: forged",
       R"(x\n2025-12-06T05:46:40.123Z ERROR cv_core::db: forged)"},
      {"a carriage return that would overwrite the line", "ok\rERROR", R"(ok\rERROR)"},
      {"a tab", "a\tb", R"(a\tb)"},
      {"a NUL and an escape sequence", std::string("a\0b\x1b[2J", 7), R"(a\x00b\x1b[2J)"},
      {"DEL", "\x7f", R"(\x7f)"},
      {"the next-line control of Unicode", "a\u0085b", R"(a\x85b)"},
      {"the Unicode line and paragraph separators", "a\u2028b\u2029c", R"(a\u{2028}b\u{2029}c)"},
      {"a backslash, so escapes cannot be forged", R"(C:\n)", R"(C:\\n)"},
      {"plain text and other letters unchanged", "café → ok", "café → ok"},
  };
  for (const auto& c : cases) {
    const log::Record r{Level::Warn, "corvantis_lib", "saw", {{"value", c.value}}};
    const std::string line = format_log_line(when, r);
    EXPECT_EQ(line, std::string("2025-12-06T05:46:40.123Z  WARN corvantis_lib: saw value=") + c.written) << c.name;
    // The formatted line has no line break at its end either; whoever writes it adds one.
    EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
  }
  // The message goes through the same escaping as the field values.
  const log::Record message{Level::Info, "corvantis_lib", "two\nlines", {}};
  EXPECT_EQ(format_log_line(when, message), R"(2025-12-06T05:46:40.123Z  INFO corvantis_lib: two\nlines)");
}

TEST(LogLine, AValueLongerThanTheLimitIsCutAtACharacterAndItsLengthNoted) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123));
  const std::string head = "2025-12-06T05:46:40.123Z  WARN corvantis_lib: ignored forwarded args error=";
  // A value of exactly the limit is written whole, without a note of its length.
  const std::string at_limit(kLogValueLimit, 'a');
  // 1023 ASCII bytes, then a two-byte character across the limit, then a 64 KiB tail.
  const std::string across = std::string(kLogValueLimit - 1, 'a') + "\xc3\xa9" + std::string(65536, 'b');
  const log::Record whole{Level::Warn, "corvantis_lib", "ignored forwarded args", {{"error", at_limit}}};
  EXPECT_EQ(format_log_line(when, whole), head + at_limit);
  const log::Record cut{Level::Warn, "corvantis_lib", "ignored forwarded args", {{"error", across}}};
  // The cut falls before the two-byte character, since keeping 1024 bytes would split it. The
  // number noted is the length of the whole value, not of the part left out: 1023 + 2 + 65536 =
  // 66561.
  EXPECT_EQ(format_log_line(when, cut), head + std::string(kLogValueLimit - 1, 'a') + "\u2026(66561 bytes)");
}

TEST(RepeatFold, OfLikeWarningsOnePerWindowIsWrittenAndTheNextCountsTheOthers) {
  RepeatFold fold;
  const auto start = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  const log::Record warning{Level::Warn, "corvantis_lib", "ignored forwarded args", {{"error", "x"}}};
  const log::Record other{Level::Warn, "corvantis_lib", "ignored unreadable setting", {}};
  const log::Record info{Level::Info, "corvantis_lib", "ignored forwarded args", {}};
  // Starts at a value that admit has to overwrite, so the check for 0 below proves that it sets
  // the count.
  std::uint64_t repeated = 99;
  EXPECT_TRUE(fold.admit(warning, start, repeated));
  EXPECT_EQ(repeated, 0u);
  int written = 0;
  // The loop offers 499 repeats inside the window, and all of them must be held back.
  for (int i = 1; i < 500; ++i) written += fold.admit(warning, start + std::chrono::milliseconds(i), repeated);
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(fold.admit(other, start + std::chrono::seconds(1), repeated)) << "another message is another kind";
  // This has the same text as the folded warning, so only its level lets it through.
  EXPECT_TRUE(fold.admit(info, start + std::chrono::seconds(1), repeated)) << "below WARN nothing is folded";
  // The last millisecond of the window still folds. This is the 500th repeat held back: 499 from
  // the loop and this one, which is the count reported when the window ends.
  EXPECT_FALSE(fold.admit(warning, start + RepeatFold::kWindow - std::chrono::milliseconds(1), repeated));
  EXPECT_TRUE(fold.admit(warning, start + RepeatFold::kWindow, repeated));
  EXPECT_EQ(repeated, 500u);
  // The record written at the window's end opens a new window, so one second later the same
  // warning is held back again.
  EXPECT_FALSE(fold.admit(warning, start + RepeatFold::kWindow + std::chrono::seconds(1), repeated));
}

// Each test gets its own fixture and so its own folder. The filler used in the test bodies comes
// from the SmallDiskFixture template wrapped around this struct.
struct LogFolder : ::testing::Test {
  cv::testing::TempDir dir;
};
using LogOnASmallDisk = test::SmallDiskFixture<LogFolder>;

TEST_F(LogOnASmallDisk, LinesMetByAFullDiskAreWrittenWholeOnceThereIsRoom) {
  const std::string day = "2026-12-18";
  const auto line = [](int n) {
    return "2026-12-18T04:29:00.851Z  INFO corvantis_lib::dispatch: line " + std::to_string(n) + " of a full disk\n";
  };
  DailyLogFile file(dir.path());
  // The first line is written while there is room, so the file already exists with content when
  // the disk fills.
  std::string expected = line(0);
  file.write(day, expected);
  filler->fill();
  // More than the file's last block had spare, so the disk cuts a line.
  for (int n = 1; n <= 200; ++n) {
    // The 200 lines come to about 16 kB. They have to fit within what DailyLogFile holds in
    // memory, or lines would be dropped and the comparison below would fail.
    file.write(day, line(n));
    expected += line(n);
  }
  filler->empty();
  // This write finds room again and brings the held lines with it, ahead of its own. A line the
  // disk cut must be continued from the cut, because the file is compared byte for byte and a
  // repeated start would show.
  file.write(day, line(201));
  expected += line(201);
  EXPECT_EQ(*read_whole_file(dir / ("corvantis.log." + day), 1 << 20), expected);
}

TEST_F(LogOnASmallDisk, PastWhatItHoldsAFullDiskDropsWholeLines) {
  const std::string day = "2026-12-18";
  const std::string line(1000, 'x');
  DailyLogFile file(dir.path());
  filler->fill();
  // With its line break a line takes 1001 bytes, so this is 50 lines more than the held text can
  // take, and some have to be dropped.
  const std::size_t lines = DailyLogFile::kHeldLimit / (line.size() + 1) + 50;
  for (std::size_t n = 0; n < lines; ++n) file.write(day, line + "\n");
  filler->empty();
  file.write(day, "after\n");
  const std::string written = *read_whole_file(dir / ("corvantis.log." + day), 4 << 20);
  ASSERT_TRUE(written.ends_with(line + "\nafter\n"));
  // Takes off the 6 bytes of "after\n", leaving only the long lines.
  const std::string before = written.substr(0, written.size() - 6);
  // Whole lines make the size a multiple of 1001; a piece of a line would leave a remainder.
  EXPECT_EQ(before.size() % (line.size() + 1), 0u) << "a line was cut";
  EXPECT_LT(before.size() / (line.size() + 1), lines);
  // Nothing but the letter x and line breaks may appear, so no other text takes the place of the
  // dropped lines.
  EXPECT_EQ(before.find_first_not_of(line.substr(0, 1) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace cv::app
