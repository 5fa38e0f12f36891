// Feeds arbitrary bytes to what the AI-usage readers decode from other
// programs: a timestamp, a log line's time, the usage endpoint's answer, a
// Codex log's tail and an Antigravity log. Nothing may fail but into a value,
// and every record must write as UTF-8 JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cv/ai_usage/antigravity.hpp"
#include "cv/ai_usage/claude.hpp"
#include "cv/ai_usage/codex.hpp"
#include "cv/ai_usage/timestamp.hpp"
#include "cv/json/codec.hpp"
#include "cv/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)cv::ai_usage::parse_timestamp_ms(text);
  (void)cv::ai_usage::parse_log_line_time(text, 2025);
  (void)cv::ai_usage::last_quota_hit(text, 2025);
  if (auto answer = cv::json::parse(text)) {
    const auto windows = cv::ai_usage::parse_claude_usage(*answer);
    if (!cv::json::to_json_exact(windows)) std::abort();
    (void)cv::ai_usage::find_json_key(*answer, "rate_limits");
  }
  if (const auto usage = cv::ai_usage::codex_snapshot_in_tail(text, 0)) {
    if (!cv::json::to_json_exact(*usage)) std::abort();
  }
  return 0;
}
