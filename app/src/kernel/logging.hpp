// The program's log: records of every library and of the program go, as one
// plain-text line each, to a daily file "corvantis.log.YYYY-MM-DD" (UTC days)
// written by a thread of its own, so logging never waits for the disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/expected.hpp"
#include "cv/log.hpp"

namespace cv::app {

inline constexpr std::string_view kLogFilterVariable = "CV_LOG";

// Which records are written: comma-separated directives, each a level
// ("info") or a module path with a level ("cv_core::db=debug"). The longest
// matching module path decides; a bare level applies to everything else.
class LogFilter {
 public:
  static std::optional<LogFilter> parse(std::string_view spec);
  // CV_LOG's filter, or "info" when it is absent or does not parse.
  static LogFilter from_environment();

  bool enabled(log::Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;               // empty: every module
    std::optional<log::Level> level;  // none: off
  };
  std::vector<Directive> directives_;
};

// A field value longer than this many bytes is cut at a character boundary
// and its length noted: values may carry outside text of any size.
inline constexpr std::size_t kLogValueLimit = 1024;

// One line of the log file, without its line break. The message and the
// field values are written with line breaks, other control characters and
// backslashes escaped, so no text can end the line or forge a record; each
// value is cut to kLogValueLimit bytes, then "…(N bytes)" with its length.
std::string format_log_line(std::chrono::system_clock::time_point when, const log::Record& record);

// The daily files, "corvantis.log.YYYY-MM-DD" in one folder, for one writer. A line the disk had
// no room for is held and written first the next time, from the byte where it stopped: on a full
// disk the log goes on where it was once there is room, and no line is glued to a cut one. What
// is held is bounded; past that a line is dropped whole.
class DailyLogFile {
 public:
  static constexpr std::size_t kHeldLimit = 1 << 20;

  explicit DailyLogFile(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~DailyLogFile();
  DailyLogFile(const DailyLogFile&) = delete;
  DailyLogFile& operator=(const DailyLogFile&) = delete;

  // The file of that day, opened unless it is open already.
  cv::expected<void, std::string> open_for(const std::string& date);
  // Appends a whole line (with its line break) to that day's file.
  void write(const std::string& date, std::string_view line);

 private:
  // Whether all that was held is written now.
  bool write_held();

  std::filesystem::path dir_;
  std::string date_;
  int fd_ = -1;
  std::string held_;
};

// Folds repeated warnings and errors so that whatever outside input can make
// happen often cannot fill the disk: of the records of one level, module and
// message, the first of each window of kWindow is written, the others only
// counted; the next one written carries that count as the field "repeated".
class RepeatFold {
 public:
  static constexpr std::chrono::seconds kWindow{10};
  // Whether to write the record; `repeated` is then how many like it were
  // left out since the last one written.
  bool admit(const log::Record& record, std::chrono::steady_clock::time_point now, std::uint64_t& repeated);

 private:
  struct Seen {
    std::chrono::steady_clock::time_point since;
    std::uint64_t left_out = 0;
  };
  static constexpr std::size_t kKinds = 256;  // kinds remembered; beyond, the oldest window is forgotten
  std::map<std::string, Seen, std::less<>> seen_;
};

// Starts the daily file in `log_dir` and routes every record there. Fails
// when the folder or the file cannot be created. A second call does nothing.
cv::expected<void, std::string> init_logging(const std::filesystem::path& log_dir);

// Waits (up to `timeout`) until every line handed over so far is in the file.
void flush_logging(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}  // namespace cv::app
