// The program's log: records of every library and of the program go, as one
// plain-text line each, to a daily file "corvantis.log.YYYY-MM-DD" (UTC days)
// written by a thread of its own, so logging never waits for the disk.
#pragma once

#include <chrono>
#include <filesystem>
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

// One line of the log file, without its line break. The message and the
// field values are written with line breaks, other control characters and
// backslashes escaped, so no text can end the line or forge a record.
std::string format_log_line(std::chrono::system_clock::time_point when, const log::Record& record);

// Starts the daily file in `log_dir` and routes every record there. Fails
// when the folder or the file cannot be created. A second call does nothing.
cv::expected<void, std::string> init_logging(const std::filesystem::path& log_dir);

// Waits (up to `timeout`) until every line handed over so far is in the file.
void flush_logging(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}  // namespace cv::app
