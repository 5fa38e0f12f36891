// What the sync engine needs of the service: six operations on keyed byte
// objects. SyncClient implements it over HTTP; the engine never sees HTTP.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/sync/error.hpp"
#include "cv/sync/key.hpp"
#include "cv/sync/records.hpp"

namespace cv::sync {

// How long a fetched object may be: a picture is at most 8 MiB when sealed,
// any other object is refused beyond 256 MiB, so a hostile or broken service
// cannot make a device read without end.
inline constexpr std::size_t max_picture_object_bytes = 8 * 1024 * 1024 + 44;
inline constexpr std::size_t max_object_bytes = 256 * 1024 * 1024;

class ObjectStore {
 public:
  virtual ~ObjectStore() = default;

  // Stores the bytes only when no object has the key: false when it stored
  // them, true when one was there already (left unchanged; no error).
  virtual Result<bool> put_if_absent(std::string_view key, std::span<const std::byte> bytes) = 0;
  // Stores the bytes, replacing any object under the key.
  virtual Result<void> put(std::string_view key, std::span<const std::byte> bytes) = 0;
  // The whole object, or none when no object has the key. One longer than
  // `max_bytes` is Storage "GET {key}: object larger than {max_bytes} bytes".
  virtual Result<std::optional<Bytes>> get(std::string_view key, std::size_t max_bytes) = 0;
  // The objects whose keys begin with the prefix and, given start_after, sort
  // after it, in ascending byte order of their keys as the service gives them.
  virtual Result<std::vector<Listed>> list(std::string_view prefix, std::optional<std::string_view> start_after) = 0;
  // Removes the object; a missing one is no error.
  virtual Result<void> delete_object(std::string_view key) = 0;
  // The account's revision, which changes with every stored change; none when
  // the store keeps none.
  virtual Result<std::optional<std::string>> revision() = 0;
};

}  // namespace cv::sync
