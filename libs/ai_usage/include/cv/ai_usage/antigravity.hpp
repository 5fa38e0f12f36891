// The Antigravity reader: the tool reports no percentage, so the record tells
// the last time its logs show the user ran out of quota.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "cv/ai_usage/environment.hpp"
#include "cv/records/ai_usage.hpp"

namespace cv::ai_usage {

using records::ProviderUsage;

// "log" in ".gemini/antigravity-cli" of the home folder, when that
// "antigravity-cli" is a folder ("log" itself may be missing).
std::optional<std::filesystem::path> antigravity_log_dir(const EnvLookup& env);

// The "antigravity" record: a "quota_hit" window at the time of the newest
// "RESOURCE_EXHAUSTED" line of the "cli-YYYY…" logs, or the "no_percent" record.
ProviderUsage read_antigravity_usage(const std::filesystem::path& log_dir);

// The time of the last line of a log's text that holds "RESOURCE_EXHAUSTED";
// none when there is no such line or its time does not read (an earlier hit
// is not tried).
std::optional<std::int64_t> last_quota_hit(std::string_view text, std::int64_t year);

// The time of a log line such as "E0115 12:34:56.789012 …" in a log of
// `year`, taken as UTC; none when the line is not so laid out.
std::optional<std::int64_t> parse_log_line_time(std::string_view line, std::int64_t year);

}  // namespace cv::ai_usage
