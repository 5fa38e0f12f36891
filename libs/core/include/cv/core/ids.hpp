// Identifiers: time-ordered UUIDs for new records, name-based UUIDs that
// every device computes alike, and the device's own id.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cv/core/error.hpp"
#include "cv/core/sqlite.hpp"

namespace cv::core {

// A new UUID version 7, hyphenated lower case; later calls in this process
// give greater ids.
std::string new_id();

// UUID version 5 in the OID namespace over the parts joined by U+001F.
std::string stable_id(std::span<const std::string_view> parts);
inline std::string stable_id(std::initializer_list<std::string_view> parts) {
  return stable_id(std::span<const std::string_view>(parts.begin(), parts.size()));
}

// Reads the setting device_id, creating it on the first start. The caller
// holds the database guard.
Result<std::string> load_device_id(Connection& c);

}  // namespace cv::core
