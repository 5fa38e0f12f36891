// The one error type of the runtimes library and its commands. The display
// text is what the user reads: the message alone, or "cancelled".
#pragma once

#include <string>
#include <system_error>
#include <variant>

#include "cv/expected.hpp"

namespace cv::runtimes {

class RuntimesError {
 public:
  struct Invalid {  // the request is refused
    std::string message;
  };
  struct Unsupported {  // no manager can do it
    std::string message;
  };
  struct Cancelled {};
  struct Failed {  // a program ran and failed
    std::string message;
  };
  struct Internal {  // the system failed us: files, processes
    std::string message;
  };

  using Variant = std::variant<Invalid, Unsupported, Cancelled, Failed, Internal>;

  RuntimesError(Invalid v) : v_(std::move(v)) {}  // NOLINT: implicit by design, like the variants it wraps
  RuntimesError(Unsupported v) : v_(std::move(v)) {}
  RuntimesError(Cancelled v) : v_(v) {}
  RuntimesError(Failed v) : v_(std::move(v)) {}
  RuntimesError(Internal v) : v_(std::move(v)) {}

  const Variant& variant() const { return v_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }

  std::string text() const;
  // The variant's name with its payload, for logs and test failures.
  std::string debug() const;

  friend bool operator==(const RuntimesError& a, const RuntimesError& b) { return a.debug() == b.debug(); }

 private:
  Variant v_;
};

template <class T = void>
using Result = cv::expected<T, RuntimesError>;

// A file or process error of the system, as `Internal` with its text.
RuntimesError io_error_to_runtimes(const std::error_code& e);

}  // namespace cv::runtimes
