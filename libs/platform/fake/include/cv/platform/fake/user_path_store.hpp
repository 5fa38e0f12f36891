// A user PATH in memory for tests: it records every write and broadcast and
// answers the error codes it is told to.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "cv/platform/user_path_store.hpp"

namespace cv::platform::fake {

class FakeUserPathStore : public UserPathStore {
 public:
  // None: nothing stored yet.
  explicit FakeUserPathStore(std::optional<UserPathValue> stored = std::nullopt,
                             std::string display_name = "the user PATH");

  cv::expected<UserPathValue, int> read() override;
  cv::expected<void, int> write(std::string_view text, UserPathKind kind) override;
  void broadcast() override;
  std::string display_name() const override;

  // Codes answered by every later read or write until cleared with none.
  void fail_reads(std::optional<int> code);
  void fail_writes(std::optional<int> code);
  // Changes the value as another program would: not recorded as a write.
  void store(std::optional<UserPathValue> value);

  std::optional<UserPathValue> stored() const;
  std::vector<UserPathValue> writes() const;
  int broadcasts() const;
  int reads() const;

 private:
  mutable std::mutex mutex_;
  std::optional<UserPathValue> stored_;
  std::string display_name_;
  std::optional<int> read_error_;
  std::optional<int> write_error_;
  std::vector<UserPathValue> writes_;
  int broadcasts_ = 0;
  int reads_ = 0;
};

}  // namespace cv::platform::fake
