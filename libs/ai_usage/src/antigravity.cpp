#include "cv/ai_usage/antigravity.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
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
// Of a bigger log only its last lines within this much are looked at: a log without a hit must
// not cost an endless read, and the newest quota hit is at its end.
constexpr std::size_t kMaxLogBytes = std::size_t{64} << 20;
// The logger cuts a message at 30,000 bytes; a line much longer is none of its lines.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;
constexpr detail::BackwardLines::Limits kLogLimits{kMaxLogBytes, std::size_t{16} << 10, kLongestLine};
// The logger's header line is about 50 bytes.
constexpr std::size_t kHeaderBytes = 256;
constexpr std::string_view kHeaderStart = "Log file created at: ";

// The year of a name "cli-YYYY…"; none for any other name.
std::optional<std::int64_t> year_of(std::string_view name) {
  if (name.size() < 8 || !name.starts_with("cli-")) return std::nullopt;
  return parse_i64(name.substr(4, 4));
}

// The wall-clock time of the newest line that holds the marker; none when no line does or that
// line's time does not read. Bytes that are not UTF-8 among the lines read fail like a read.
cv::expected<std::optional<std::int64_t>, std::string> newest_hit(detail::BackwardLines& lines, std::int64_t year) {
  for (;;) {
    auto line = lines.next();
    if (!line) return cv::unexpected(line.error());
    if (!*line) return std::nullopt;
    if (!utf8::is_valid(**line)) return cv::unexpected(std::string("not UTF-8"));
    if ((*line)->find(kQuotaMarker) != std::string_view::npos) return parse_log_line_time(**line, year);
  }
}

// Whether the log's header says that its times are UTC.
bool written_in_utc(const detail::RegularFile& file) {
  std::string head(std::min(kHeaderBytes, file.size()), '\0');
  auto n = file.read_at(0, head);
  if (!n) return false;
  head.resize(*n);
  std::string_view first(head);
  first = first.substr(0, first.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  return log_header_says_utc(first);
}

}  // namespace

std::optional<std::int64_t> local_wall_to_utc(std::int64_t wall_ms) {
  const std::int64_t ms = ((wall_ms % 1000) + 1000) % 1000;
  const std::time_t wall = (wall_ms - ms) / 1000;
  std::tm fields{};
  if (::gmtime_r(&wall, &fields) == nullptr) return std::nullopt;
  fields.tm_isdst = -1;  // the zone decides whether summer time applies
  errno = 0;
  const std::time_t utc = std::mktime(&fields);
  if (utc == static_cast<std::time_t>(-1) && errno == EOVERFLOW) return std::nullopt;
  return add(mul(static_cast<std::int64_t>(utc), 1000), ms);
}

bool log_header_says_utc(std::string_view first_line) {
  return first_line.starts_with(kHeaderStart) && first_line.ends_with(" UTC");
}

std::optional<std::filesystem::path> antigravity_log_dir(const EnvLookup& env) {
  auto home = home_folder(env);
  if (!home) return std::nullopt;
  const std::filesystem::path tool = *home / ".gemini" / "antigravity-cli";
  std::error_code ec;
  if (!std::filesystem::is_directory(tool, ec)) return std::nullopt;
  return tool / "log";
}

std::optional<std::int64_t> last_quota_hit(std::string_view text, std::int64_t year) {
  detail::BackwardLines lines(
      [text](std::size_t offset, std::span<char> into) -> cv::expected<std::size_t, std::string> {
        return text.copy(into.data(), into.size(), offset);
      },
      text.size(), kLogLimits);
  return newest_hit(lines, year).value_or(std::nullopt);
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

ProviderUsage read_antigravity_usage(const std::filesystem::path& log_dir, const WallToUtc& local) {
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
    const auto file = detail::RegularFile::open(*path);
    if (!file) continue;
    detail::BackwardLines lines(
        [&file](std::size_t offset, std::span<char> into) { return file->read_at(offset, into); }, file->size(),
        kLogLimits);
    const auto hit = newest_hit(lines, *year);
    if (!hit || !*hit) continue;
    // A time that the zone cannot place passes over its file as one that does not read.
    const auto at = written_in_utc(*file) ? **hit : local(**hit);
    if (!at) continue;
    out.windows.push_back({"quota_hit", "quota reached", std::nullopt, std::nullopt, std::nullopt});
    out.as_of = *at;
    return out;
  }
  out.error = "no_percent";
  return out;
}

}  // namespace cv::ai_usage
