// The Antigravity reader: the tool reports no percentage, so the record tells
// the last time its logs show the user ran out of quota.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "cv/ai_usage/environment.hpp"
#include "cv/records/ai_usage.hpp"

namespace cv::ai_usage {

using records::ProviderUsage;

// "log" in ".gemini/antigravity-cli" of the home folder, when that
// "antigravity-cli" is a folder ("log" itself may be missing).
std::optional<std::filesystem::path> antigravity_log_dir(const EnvLookup& env);

// A wall-clock time in milliseconds, counted as though it were UTC, as the
// instant it names in a time zone; none where the zone cannot place it.
using WallToUtc = std::function<std::optional<std::int64_t>(std::int64_t wall_ms)>;

// The machine's local time zone, as the C library knows it (TZ, else the
// system's zone). An hour that the clocks skip or repeat is placed as the C
// library places it.
std::optional<std::int64_t> local_wall_to_utc(std::int64_t wall_ms);

// The "antigravity" record: a "quota_hit" window at the time of the newest
// "RESOURCE_EXHAUSTED" line of the "cli-YYYY…" logs, or the "no_percent"
// record. The tool's logger writes local time unless its log's header says
// UTC; `local` places local times. Each log is read from its end, only as far
// back as its newest hit.
ProviderUsage read_antigravity_usage(const std::filesystem::path& log_dir, const WallToUtc& local = local_wall_to_utc);

// Whether a log's first line is the logger's header of a log written in UTC:
// "Log file created at: YYYY/MM/DD HH:MM:SS UTC". Any other first line,
// the header of a local-time log among them, is not.
bool log_header_says_utc(std::string_view first_line);

// The wall-clock time of the last line of a log's text that holds
// "RESOURCE_EXHAUSTED"; none when there is no such line or its time does not
// read (an earlier hit is not tried).
std::optional<std::int64_t> last_quota_hit(std::string_view text, std::int64_t year);

// The wall-clock time of a log line such as "E0115 12:34:56.789012 …" in a
// log of `year`, counted as though it were UTC; none when the line is not so
// laid out.
std::optional<std::int64_t> parse_log_line_time(std::string_view line, std::int64_t year);

}  // namespace cv::ai_usage
