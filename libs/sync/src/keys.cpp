/*
 * Builds the names of objects in the store and reads them back. Under a root lie log batches,
 * snapshots, device records and pictures, each kind with its own folder and the ending ".bin", and
 * a single keyring.json. The builders join their parts without adding a slash after the root, so
 * they rely on the one key_root puts there. The readers use the same prefixes and pass over keys
 * that do not fit.
 */
#include "cv/sync/keys.hpp"

#include <fmt/format.h>

#include "cv/notes/pictures.hpp"

namespace cv::sync {

namespace {

constexpr std::string_view kBlanks = " \t\n\r\f\v";
constexpr std::string_view kBin = ".bin";

// The text between a prefix and ".bin", when the key has both.
std::optional<std::string_view> middle(std::string_view key, std::string_view prefix) {
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  // Tested on what the prefix left over, so the two cannot share characters.
  if (!key.ends_with(kBin)) return std::nullopt;
  key.remove_suffix(kBin.size());
  return key;
}

// Accepts a leading plus and leading zeros, so "+7" and "007" are both 7. Empty text, a lone plus,
// other characters and overflow give nullopt.
std::optional<std::uint64_t> decimal(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying: after 1844674407370955161 a 5 still fits, giving UINT64_MAX, while
    // a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

// " /notes/ " becomes "notes/v1/"; a blank prefix or "/" becomes "v1/".
std::string key_root(std::string_view prefix) {
  const auto first = prefix.find_first_not_of(kBlanks);
  prefix = first == std::string_view::npos ? std::string_view() : prefix.substr(first);
  // For blank text the search gives npos, and adding 1 wraps to 0, which leaves the prefix empty.
  prefix = prefix.substr(0, prefix.find_last_not_of(kBlanks) + 1);
  while (prefix.starts_with('/')) prefix.remove_prefix(1);
  while (prefix.ends_with('/')) prefix.remove_suffix(1);
  return prefix.empty() ? std::string("v1/") : fmt::format("{}/v1/", prefix);
}

std::string keyring_key(std::string_view root) { return fmt::format("{}keyring.json", root); }
std::string log_key(std::string_view root, std::string_view device_id, std::uint64_t seq) {
  // Twenty digits hold any 64-bit number, and the zeros make text order match number order: 9
  // sorts before 10. Cursors are compared as text and depend on this.
  return fmt::format("{}log/{}/{:020}.bin", root, device_id, seq);
}
std::string snapshot_key(std::string_view root, std::string_view hlc_text) {
  return fmt::format("{}snapshots/{}.bin", root, hlc_text);
}
std::string device_record_key(std::string_view root, std::string_view device_id) {
  return fmt::format("{}devices/{}.bin", root, device_id);
}
std::string picture_key(std::string_view root, std::string_view picture_id) {
  return fmt::format("{}blobs/{}.bin", root, picture_id);
}

std::string log_prefix(std::string_view root) { return fmt::format("{}log/", root); }
// The closing slash keeps device "a1" from matching the log of "a10".
std::string device_log_prefix(std::string_view root, std::string_view device_id) {
  return fmt::format("{}log/{}/", root, device_id);
}
std::string snapshot_prefix(std::string_view root) { return fmt::format("{}snapshots/", root); }
std::string device_record_prefix(std::string_view root) { return fmt::format("{}devices/", root); }
std::string picture_prefix(std::string_view root) { return fmt::format("{}blobs/", root); }

// Splits at the first slash after the log prefix. The number need not be padded, and a further
// slash fails in decimal.
std::optional<LogKey> parse_log_key(std::string_view root, std::string_view key) {
  const std::string prefix = log_prefix(root);
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  const auto slash = key.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto rest = key.substr(slash + 1);
  if (!rest.ends_with(kBin)) return std::nullopt;
  const auto seq = decimal(rest.substr(0, rest.size() - kBin.size()));
  if (!seq) return std::nullopt;
  return LogKey{std::string(key.substr(0, slash)), *seq};
}

// Ids keep the order of the listing, and keys of another shape are skipped.
std::vector<std::string> list_device_ids(std::string_view root, std::span<const Listed> listed) {
  const std::string prefix = device_record_prefix(root);
  std::vector<std::string> ids;
  for (const auto& entry : listed)
    if (const auto id = middle(entry.key, prefix)) ids.emplace_back(*id);
  return ids;
}

std::optional<std::string> picture_id_of_key(std::string_view root, std::string_view key) {
  const auto id = middle(key, picture_prefix(root));
  // A stray object in the picture folder is not taken for a picture unless its name is a valid id.
  if (!id || !notes::is_picture_id(*id)) return std::nullopt;
  return std::string(*id);
}

// A device without a cursor gives nullopt, from which a run starts at batch 1.
std::optional<std::string> cursor_for(const CursorMap& cursors, std::string_view device_id) {
  const auto it = cursors.find(std::string(device_id));
  if (it == cursors.end()) return std::nullopt;
  return it->second;
}

}  // namespace cv::sync
