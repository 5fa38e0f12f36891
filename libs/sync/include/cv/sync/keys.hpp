// Where the engine keeps things on the service: every object key begins with
// one root ("v1/"), and five kinds of objects live under it. Keys are built
// and read back only here, so the run, compaction and set-up agree on them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/sync/records.hpp"

namespace cv::sync {

// The prefix trimmed of white space, then of its leading and trailing "/":
// "{prefix}/v1/", or "v1/" when nothing is left.
std::string key_root(std::string_view prefix);

std::string keyring_key(std::string_view root);
// The sequence number zero-padded to 20 digits, so one device's log keys sort
// by number as plain texts.
std::string log_key(std::string_view root, std::string_view device_id, std::uint64_t seq);
std::string snapshot_key(std::string_view root, std::string_view hlc_text);
std::string device_record_key(std::string_view root, std::string_view device_id);
std::string picture_key(std::string_view root, std::string_view picture_id);

// Listing prefixes.
std::string log_prefix(std::string_view root);
std::string device_log_prefix(std::string_view root, std::string_view device_id);
std::string snapshot_prefix(std::string_view root);
std::string device_record_prefix(std::string_view root);
std::string picture_prefix(std::string_view root);

struct LogKey {
  std::string device_id;
  std::uint64_t seq = 0;
  friend bool operator==(const LogKey&, const LogKey&) = default;
};

// The device and number of a log key: the number is decimal, a leading "+"
// allowed, no "-", nothing beyond 64 bits; the key ends in ".bin".
std::optional<LogKey> parse_log_key(std::string_view root, std::string_view key);

// The ids of listed device-record keys (possibly empty), in listing order;
// keys not of that form are skipped.
std::vector<std::string> list_device_ids(std::string_view root, std::span<const Listed> listed);

// The picture id of a picture key, when its middle part is a picture id.
std::optional<std::string> picture_id_of_key(std::string_view root, std::string_view key);

std::optional<std::string> cursor_for(const CursorMap& cursors, std::string_view device_id);

}  // namespace cv::sync
