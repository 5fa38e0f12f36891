// Tests: an object store in memory. Objects keep the upload time the test
// gives them, every stored change moves the revision, any call can be made to
// fail for one key, and every call is logged ("get v1/keyring.json").
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/sync/object_store.hpp"

namespace cv::sync::testing {

class MemoryStore final : public ObjectStore {
 public:
  struct Object {
    Bytes bytes;
    std::int64_t uploaded = 0;
  };

  // Upload time of objects stored from now on.
  std::int64_t upload_time = 1;
  // Whether revision() gives one.
  bool keeps_revision = true;
  std::map<std::string, Object> objects;
  std::vector<std::string> requests;
  // "{op} {key}" (the key is the prefix for "list", "-" for "revision") to
  // the error its calls give. The log line of a listing adds " after {key}"
  // when it has a start-after key.
  std::map<std::string, SyncError> failures;
  // Runs before each call is served, with its log line.
  std::function<void(const std::string&)> before;
  // Listings name every key under the prefix, whatever start-after says, as a
  // service restored from an older copy of its index may.
  bool lists_from_the_start = false;

  Result<bool> put_if_absent(std::string_view key, std::span<const std::byte> bytes) override {
    if (auto f = enter("put_if_absent", key)) return fail(*f);
    if (objects.contains(std::string(key))) return true;
    store(key, bytes);
    return false;
  }
  Result<void> put(std::string_view key, std::span<const std::byte> bytes) override {
    if (auto f = enter("put", key)) return fail(*f);
    store(key, bytes);
    return {};
  }
  Result<std::optional<Bytes>> get(std::string_view key, std::size_t max_bytes) override {
    if (auto f = enter("get", key)) return fail(*f);
    const auto it = objects.find(std::string(key));
    if (it == objects.end()) return std::optional<Bytes>();
    if (it->second.bytes.size() > max_bytes)
      return fail(SyncError::Storage{"GET " + std::string(key) + ": object larger than " + std::to_string(max_bytes) +
                                     " bytes"});
    return std::optional<Bytes>(it->second.bytes);
  }
  Result<std::vector<Listed>> list(std::string_view prefix, std::optional<std::string_view> start_after) override {
    if (auto f = enter("list", prefix, start_after)) return fail(*f);
    std::vector<Listed> out;
    for (const auto& [key, object] : objects)
      if (key.starts_with(prefix) && (!start_after || lists_from_the_start || key > *start_after))
        out.push_back({key, object.uploaded});
    return out;
  }
  Result<void> delete_object(std::string_view key) override {
    if (auto f = enter("delete", key)) return fail(*f);
    if (objects.erase(std::string(key)) > 0) ++revision_;
    return {};
  }
  Result<std::optional<std::string>> revision() override {
    if (auto f = enter("revision", "-")) return fail(*f);
    if (!keeps_revision) return std::optional<std::string>();
    return std::optional<std::string>("r" + std::to_string(revision_));
  }

  // The keys under a prefix, in order.
  std::vector<std::string> keys(std::string_view prefix = "") const {
    std::vector<std::string> out;
    for (const auto& [key, object] : objects)
      if (key.starts_with(prefix)) out.push_back(key);
    return out;
  }
  // Requests whose log line begins with `start`.
  std::size_t count(std::string_view start) const {
    std::size_t n = 0;
    for (const auto& r : requests)
      if (r.starts_with(start)) ++n;
    return n;
  }

 private:
  std::optional<SyncError> enter(std::string_view op, std::string_view key,
                                 std::optional<std::string_view> after = std::nullopt) {
    const std::string line = std::string(op) + " " + std::string(key);
    requests.push_back(after ? line + " after " + std::string(*after) : line);
    if (before) before(requests.back());
    const auto it = failures.find(line);
    if (it == failures.end()) return std::nullopt;
    return it->second;
  }
  void store(std::string_view key, std::span<const std::byte> bytes) {
    objects[std::string(key)] = Object{Bytes(bytes.begin(), bytes.end()), upload_time};
    ++revision_;
  }

  std::uint64_t revision_ = 0;
};

}  // namespace cv::sync::testing
