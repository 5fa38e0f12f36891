// The per-user search path that programs started after the next login get:
// read with its kind, written whole, and announced to running programs.
// Failures are the system's error codes; the callers word them.
#pragma once

#include <string>
#include <string_view>

#include "cv/expected.hpp"

namespace cv::platform {

// Whether the stored text names other variables that are expanded when it is
// used. A write keeps the kind the read before it gave.
enum class UserPathKind { Plain, Expandable };

struct UserPathValue {
  std::string text;  // entries joined by the platform's list separator
  UserPathKind kind = UserPathKind::Expandable;

  friend bool operator==(const UserPathValue&, const UserPathValue&) = default;
};

class UserPathStore {
 public:
  virtual ~UserPathStore() = default;

  // A value never stored reads as empty expandable text.
  virtual cv::expected<UserPathValue, int> read() = 0;
  virtual cv::expected<void, int> write(std::string_view text, UserPathKind kind) = 0;
  // Tells running programs that the environment changed; never fails.
  virtual void broadcast() = 0;
  // How answers to the user name where the value lives.
  virtual std::string display_name() const = 0;
};

}  // namespace cv::platform
