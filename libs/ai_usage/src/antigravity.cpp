#include "cv/ai_usage/antigravity.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "cv/ai_usage/timestamp.hpp"
#include "cv/utf8.hpp"
#include "files.hpp"
#include "text.hpp"

namespace cv::ai_usage {

using detail::add;
using detail::mul;
using detail::parse_i64;

namespace {

constexpr std::string_view kQuotaMarker = "RESOURCE_EXHAUSTED";
// Of a bigger log only its last lines within this much are read: the search must not hold an
// endless file in memory, and the newest quota hit is at its end.
constexpr std::size_t kMaxLogBytes = std::size_t{64} << 20;

// The year of a name "cli-YYYY…"; none for any other name.
std::optional<std::int64_t> year_of(std::string_view name) {
  if (name.size() < 8 || !name.starts_with("cli-")) return std::nullopt;
  return parse_i64(name.substr(4, 4));
}

}  // namespace

std::optional<std::filesystem::path> antigravity_log_dir(const EnvLookup& env) {
  auto home = home_folder(env);
  if (!home) return std::nullopt;
  const std::filesystem::path tool = *home / ".gemini" / "antigravity-cli";
  std::error_code ec;
  if (!std::filesystem::is_directory(tool, ec)) return std::nullopt;
  return tool / "log";
}

std::optional<std::int64_t> last_quota_hit(std::string_view text, std::int64_t year) {
  detail::LinesFromEnd lines(text);
  while (const auto line = lines.next()) {
    if (line->find(kQuotaMarker) != std::string_view::npos) return parse_log_line_time(*line, year);
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_log_line_time(std::string_view line, std::int64_t year) {
  // The first character is one byte (a level letter), the date follows it.
  if (line.empty() || (line.size() > 1 && (static_cast<unsigned char>(line[1]) & 0xc0) == 0x80)) return std::nullopt;
  const std::string_view rest = line.substr(1);
  const std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view date = rest.substr(0, space);
  if (date.size() < 4) return std::nullopt;
  const auto month = parse_i64(date.substr(0, 2));
  const auto day = parse_i64(date.substr(2, 2));
  if (!month || !day) return std::nullopt;

  const std::string_view after = rest.substr(space + 1);
  std::size_t begin = 0;
  while (const std::size_t n = detail::space_at(after, begin)) begin += n;
  std::size_t end = begin;
  while (end < after.size() && detail::space_at(after, end) == 0) ++end;
  std::string_view token = after.substr(begin, end - begin);
  if (token.empty()) return std::nullopt;

  std::array<std::int64_t, 3> hms{};
  for (auto& part : hms) {
    const std::size_t cut = token.find_first_of(".:");
    const auto value = parse_i64(token.substr(0, cut));
    if (!value) return std::nullopt;
    part = *value;
    if (cut == std::string_view::npos) {
      if (&part != &hms.back()) return std::nullopt;
      break;
    }
    token.remove_prefix(cut + 1);
  }
  const auto days = days_from_civil(year, *month, *day);
  const auto seconds = add(add(add(mul(days, 86400), mul(hms[0], 3600)), mul(hms[1], 60)), hms[2]);
  return mul(seconds, 1000);
}

ProviderUsage read_antigravity_usage(const std::filesystem::path& log_dir) {
  ProviderUsage out{"antigravity", "Gemini (Antigravity)", std::nullopt, {}, "local", std::nullopt, std::nullopt};
  std::vector<std::filesystem::path> logs;
  std::error_code ec;
  std::filesystem::directory_iterator it(log_dir, ec);
  if (!ec) {
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      if (it->path().extension() == ".log") logs.push_back(it->path());
    }
  }
  std::ranges::stable_sort(logs);
  for (auto path = logs.rbegin(); path != logs.rend(); ++path) {
    const std::string name = path->filename().string();
    if (name.empty() || !utf8::is_valid(name)) continue;
    const auto year = year_of(name);
    if (!year) continue;
    const auto text = detail::read_tail_lines(*path, kMaxLogBytes);
    if (!text || !utf8::is_valid(*text)) continue;
    if (const auto at = last_quota_hit(*text, *year)) {
      out.windows.push_back({"quota_hit", "quota reached", std::nullopt, std::nullopt, std::nullopt});
      out.as_of = *at;
      return out;
    }
  }
  out.error = "no_percent";
  return out;
}

}  // namespace cv::ai_usage
