/*
 * Looks through the newest session logs for the last line that carries rate limits and turns it
 * into a usage record. read_codex_usage collects the logs, sorts them by modification time and
 * reads the tail of each; codex_snapshot_in_tail then walks that tail's lines backwards. The first
 * usable snapshot ends the search. Files and lines that cannot be used are passed over, so
 * "no_data" is the one error reported here.
 */
#include "cv/ai_usage/codex.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>

#include "cv/ai_usage/timestamp.hpp"
#include "files.hpp"
#include "json_members.hpp"
#include "text.hpp"

namespace cv::ai_usage {

using detail::integer_of;
using detail::is_object;
using detail::member;
using detail::number_of;
using detail::string_of;
using records::UsageWindow;

namespace {

// The quotes belong to the marker: it then matches the name as a whole JSON string, not as part of
// a longer word.
constexpr std::string_view kMarker = "\"rate_limits\"";

std::int64_t modified_ms(std::filesystem::file_time_type time) {
  // The file clock need not count from 1970, so its time is converted before the milliseconds are
  // taken.
  const auto sys = std::chrono::file_clock::to_sys(time);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
  return std::max<std::int64_t>(ms, 0);
}

bool contains(std::string_view line, std::string_view needle) {
  // Both lengths are passed because a view has no terminating NUL, and a zero byte within the line
  // does not stop the search.
  return ::memmem(line.data(), line.size(), needle.data(), needle.size()) != nullptr;
}

// Minutes make the cases: 10080 is 7 days, and 40320, 43200 and 44640 are months of 28, 30 and 31
// days. Other lengths are cut to whole hours, so 90 gives "1 h".
std::pair<std::string, std::string> window_name(std::int64_t minutes) {
  switch (minutes) {
    case 300: return {"five_hour", "5h"};
    case 10080: return {"weekly", "weekly"};
    case 40320:
    case 43200:
    case 44640: return {"monthly", "monthly"};
    default: return {"window", std::to_string(minutes / 60) + " h"};
  }
}

// A decimal floating-point text as a number: an optional sign, digits with an
// optional point and exponent, or inf, infinity and nan.
std::optional<double> parse_decimal(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is removed first; "+-5" must be refused
    // here or it would read as -5.
    if (s.starts_with('-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing text is refused too: "12.5 USD" stops after the number, short of the end.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

UsageWindow limit_window(const json::Value& w, std::int64_t snapshot_ms) {
  const auto minutes = integer_of(member(w, "window_minutes")).value_or(0);
  auto [id, label] = window_name(minutes);
  // An absolute reset time in seconds takes precedence. A relative one counts from the snapshot,
  // not from now: 60 seconds after a snapshot at 1,000,000 ms gives 1,060,000.
  std::optional<std::int64_t> resets;
  if (const auto at = integer_of(member(w, "resets_at"))) {
    resets = detail::mul(*at, 1000);
  } else if (const auto in = integer_of(member(w, "resets_in_seconds"))) {
    resets = detail::add(snapshot_ms, detail::mul(*in, 1000));
  }
  return {std::move(id), std::move(label), number_of(member(w, "used_percent")), resets, std::nullopt};
}

ProviderUsage record_of(const json::Value& limits, std::int64_t snapshot_ms) {
  ProviderUsage out{"codex", "Codex", std::nullopt, {}, "local", snapshot_ms, std::nullopt};
  if (const std::string* plan = string_of(member(limits, "plan_type"))) out.plan = *plan;
  for (const char* which : {"primary", "secondary"}) {
    const json::Value* w = member(limits, which);
    if (is_object(w)) out.windows.push_back(limit_window(*w, snapshot_ms));
  }
  const json::Value* credits = member(limits, "credits");
  const json::Value* has = member(credits, "has_credits");
  if (has != nullptr && has->is_boolean() && has->get<bool>()) {
    const json::Value* balance = member(credits, "balance");
    std::optional<double> amount = number_of(balance);
    // The balance may be a number or a text. A text that does not parse leaves the amount empty,
    // and the credits window is still added, without a detail.
    if (const std::string* text = string_of(balance)) amount = parse_decimal(*text);
    std::optional<std::string> detail;
    if (amount) detail = fmt::format("{:.2f}", *amount);
    out.windows.push_back({"extra", "credits", std::nullopt, std::nullopt, std::move(detail)});
  }
  return out;
}

// The snapshot of one line, if it holds one.
std::optional<ProviderUsage> snapshot_of(std::string_view raw_line, std::int64_t file_ms) {
  // Bytes of the marker are ASCII, which a malformed sequence never takes in,
  // so the raw line holds it exactly when its decoded text does.
  if (!contains(raw_line, kMarker)) return std::nullopt;
  // Parsing comes after the cheap marker search, so most of the work is spent on candidate lines.
  // A line cut off in the middle fails to parse, and the caller goes on to the one before it.
  const auto doc = json::parse(detail::lossy_utf8(raw_line));
  if (!doc) return std::nullopt;
  // The result points into doc, which must outlive its use.
  const json::Value* limits = find_json_key(*doc, "rate_limits");
  if (!is_object(limits)) return std::nullopt;
  const std::string* stamp = string_of(member(*doc, "timestamp"));
  const auto parsed = stamp != nullptr ? parse_timestamp_ms(*stamp) : std::nullopt;
  return record_of(*limits, parsed.value_or(file_ms));
}

}  // namespace

std::optional<std::filesystem::path> codex_sessions_dir(const EnvLookup& env) {
  std::filesystem::path codex_home;
  if (auto dir = env("CODEX_HOME")) {
    codex_home = *dir;
  } else {
    auto home = home_folder(env);
    if (!home) return std::nullopt;
    codex_home = *home / ".codex";
  }
  std::filesystem::path sessions = codex_home / "sessions";
  std::error_code ec;
  if (!std::filesystem::is_directory(sessions, ec)) return std::nullopt;
  return sessions;
}

void collect_session_files(const std::filesystem::path& folder, std::vector<CodexLogFile>& files, std::uint32_t depth) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const std::filesystem::path path = it->path();
    std::error_code kind_ec;
    // The sessions folder is depth 0, so files up to four levels below it are found. Links to
    // folders are followed, and the limit also ends a walk through a link that leads back up.
    if (depth < CODEX_MAX_DEPTH && std::filesystem::is_directory(path, kind_ec)) {
      collect_session_files(path, files, depth + 1);
      continue;
    }
    if (path.extension() != ".jsonl") continue;
    std::error_code time_ec;
    const auto time = it->last_write_time(time_ec);
    if (time_ec) continue;
    files.push_back({path, modified_ms(time)});
  }
}

const json::Value* find_json_key(const json::Value& value, std::string_view key) {
  if (value.is_object()) {
    // An object's own member wins over a nested one: searching "k" in {"a":{"k":1},"k":2} finds 2.
    if (const json::Value* found = member(value, key)) return found;
    std::vector<std::pair<const std::string*, const json::Value*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
    // Sorting makes the result independent of the order in which the object stores its members;
    // only pointers are moved.
    std::ranges::sort(members, [](const auto& a, const auto& b) { return *a.first < *b.first; });
    for (const auto& [name, v] : members)
      if (const json::Value* found = find_json_key(*v, key)) return found;
    return nullptr;
  }
  if (value.is_array()) {
    for (const json::Value& element : value)
      if (const json::Value* found = find_json_key(element, key)) return found;
  }
  return nullptr;
}

std::optional<ProviderUsage> codex_snapshot_in_tail(std::string_view tail, std::int64_t modified_ms) {
  detail::LinesFromEnd lines(tail);
  // An empty line is still a value, so it does not end the loop.
  while (const auto line = lines.next()) {
    if (auto record = snapshot_of(*line, modified_ms)) return record;
  }
  return std::nullopt;
}

ProviderUsage read_codex_usage(const std::filesystem::path& sessions_dir) {
  std::vector<CodexLogFile> files;
  collect_session_files(sessions_dir, files, 0);
  // Newest first; logs with equal times keep their listing order.
  std::ranges::stable_sort(files, std::ranges::greater{}, &CodexLogFile::modified_ms);
  const std::size_t examined = std::min(files.size(), CODEX_MAX_FILES);
  for (std::size_t i = 0; i < examined; ++i) {
    const auto tail = detail::read_tail(files[i].path, CODEX_TAIL_BYTES);
    // An unreadable log still counts towards the CODEX_MAX_FILES examined.
    if (!tail) continue;
    // File time decides between logs: a snapshot in the most recently modified log wins even if an
    // older log holds one with a later timestamp.
    if (auto record = codex_snapshot_in_tail(*tail, files[i].modified_ms)) return std::move(*record);
  }
  return {"codex", "Codex", std::nullopt, {}, "local", std::nullopt, "no_data"};
}

}  // namespace cv::ai_usage
