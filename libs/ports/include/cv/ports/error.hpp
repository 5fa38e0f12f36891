// The one error type of the ports module; its display texts reach the user.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "cv/expected.hpp"
#include "cv/variant_error.hpp"

namespace cv::ports {

struct PortsErrorCases {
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
};

class PortsError : public PortsErrorCases,
                   public VariantError<PortsErrorCases::Io, PortsErrorCases::PermissionDenied,
                                       PortsErrorCases::NotFound, PortsErrorCases::Refused, PortsErrorCases::Other> {
 public:
  using VariantError::VariantError;

  std::string text() const;
  // The variant's name with its payload, for logs and test failures.
  std::string debug() const;

  friend bool operator==(const PortsError& a, const PortsError& b) { return a.debug() == b.debug(); }
};

template <class T = void>
using Result = cv::expected<T, PortsError>;

}  // namespace cv::ports
