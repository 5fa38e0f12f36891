// Feeds arbitrary bytes to what the AI-usage readers decode from other
// programs: a timestamp, a log line's time, the usage endpoint's answer, a
// Codex log's tail and an Antigravity log with its header. Nothing may fail
// but into a value, and every record must write as UTF-8 JSON. A log read
// from its end in blocks (of a size the first byte picks) must give the lines
// of the whole text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../src/files.hpp"
#include "../src/text.hpp"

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
  if (const auto hit = cv::ai_usage::last_quota_hit(text, 2025)) (void)cv::ai_usage::local_wall_to_utc(*hit);
  (void)cv::ai_usage::log_header_says_utc(text);
  if (!text.empty()) {
    const std::string_view body = text.substr(1);
    const std::size_t block = static_cast<std::uint8_t>(text[0]) % 32 + 1;
    cv::ai_usage::detail::BackwardLines lines(
        [body](std::size_t offset, std::span<char> into) -> cv::expected<std::size_t, std::string> {
          return body.copy(into.data(), into.size(), offset);
        },
        body.size(), {body.size(), block, body.size() + 1});
    cv::ai_usage::detail::LinesFromEnd whole(body);
    for (;;) {
      const auto expected = whole.next();
      const auto given = lines.next();
      if (!given || *given != expected) std::abort();
      if (!expected) break;
    }
  }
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
