/*
 * Keeps a user path value in memory in place of the real store, with failures that can be switched
 * on for reads and writes. Successful writes replace the value and are recorded in order, while
 * store() replaces it without a record, which keeps preparation apart from what the code under
 * test wrote.
 */
#include "cv/platform/fake/user_path_store.hpp"

namespace cv::platform::fake {

FakeUserPathStore::FakeUserPathStore(std::optional<UserPathValue> stored, std::string display_name)
    : stored_(std::move(stored)), display_name_(std::move(display_name)) {}

cv::expected<UserPathValue, int> FakeUserPathStore::read() {
  std::lock_guard lock(mutex_);
  // Counted before the error check, so failed reads show up in reads() too.
  ++reads_;
  if (read_error_) return cv::unexpected(*read_error_);
  // A missing value reads as a default UserPathValue, not as an error; stored() still tells the
  // two apart.
  return stored_.value_or(UserPathValue{});
}

cv::expected<void, int> FakeUserPathStore::write(std::string_view text, UserPathKind kind) {
  std::lock_guard lock(mutex_);
  // A failing write returns before anything changes, so both the value and the record stay as they
  // were.
  if (write_error_) return cv::unexpected(*write_error_);
  stored_ = UserPathValue{std::string(text), kind};
  writes_.push_back(*stored_);
  return {};
}

void FakeUserPathStore::broadcast() {
  std::lock_guard lock(mutex_);
  ++broadcasts_;
}

std::string FakeUserPathStore::display_name() const { return display_name_; }

void FakeUserPathStore::fail_reads(std::optional<int> code) {
  std::lock_guard lock(mutex_);
  read_error_ = code;
}

void FakeUserPathStore::fail_writes(std::optional<int> code) {
  std::lock_guard lock(mutex_);
  write_error_ = code;
}

void FakeUserPathStore::store(std::optional<UserPathValue> value) {
  std::lock_guard lock(mutex_);
  stored_ = std::move(value);
}

std::optional<UserPathValue> FakeUserPathStore::stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

std::vector<UserPathValue> FakeUserPathStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

int FakeUserPathStore::broadcasts() const {
  std::lock_guard lock(mutex_);
  return broadcasts_;
}

int FakeUserPathStore::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace cv::platform::fake
