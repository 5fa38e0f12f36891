// The one error type of the ports module; its display texts reach the user.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "cv/expected.hpp"

namespace cv::ports {

class PortsError {
 public:
  struct Io {  // "io error: {}"
    std::error_code error;
  };
  struct PermissionDenied {  // "permission denied: process {} belongs to another user"
    std::uint32_t pid;
  };
  struct NotFound {  // "process {} not found"
    std::uint32_t pid;
  };
  struct Refused {  // "refusing to kill process {}"
    std::uint32_t pid;
  };
  struct Other {  // the text alone
    std::string text;
  };

  using Variant = std::variant<Io, PermissionDenied, NotFound, Refused, Other>;

  PortsError(Io v) : v_(v) {}  // NOLINT: implicit by design, like the variants it wraps
  PortsError(PermissionDenied v) : v_(v) {}
  PortsError(NotFound v) : v_(v) {}
  PortsError(Refused v) : v_(v) {}
  PortsError(Other v) : v_(std::move(v)) {}

  const Variant& variant() const { return v_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }

  std::string text() const;
  // The variant's name with its payload, for logs and test failures.
  std::string debug() const;

  friend bool operator==(const PortsError& a, const PortsError& b) { return a.debug() == b.debug(); }

 private:
  Variant v_;
};

template <class T = void>
using Result = cv::expected<T, PortsError>;

}  // namespace cv::ports
