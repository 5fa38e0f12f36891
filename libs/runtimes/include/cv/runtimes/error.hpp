// The one error type of the runtimes library and its commands. The display
// text is what the user reads: the message alone, or "cancelled".
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "cv/expected.hpp"
#include "cv/variant_error.hpp"

namespace cv::runtimes {

struct RuntimesErrorCases {
  struct Invalid {  // the request is refused
    std::string message;
  };
  struct Unsupported {  // no manager can do it
    std::string message;
  };
  struct Cancelled {};
  struct Failed {  // a program ran and failed
    std::string message;
    // Set when a signal from outside ended it ("SIGKILL"), neither our cancel nor our limit.
    std::optional<std::string> signal = std::nullopt;
    // Set when it ran past the time limit it was given.
    bool timed_out = false;
  };
  struct Internal {  // the system failed us: files, processes
    std::string message;
  };
};

class RuntimesError
    : public RuntimesErrorCases,
      public VariantError<RuntimesErrorCases::Invalid, RuntimesErrorCases::Unsupported, RuntimesErrorCases::Cancelled,
                          RuntimesErrorCases::Failed, RuntimesErrorCases::Internal> {
 public:
  using VariantError::VariantError;

  std::string text() const;
  // The variant's name with its payload, for logs and test failures.
  std::string debug() const;

  friend bool operator==(const RuntimesError& a, const RuntimesError& b) { return a.debug() == b.debug(); }
};

template <class T = void>
using Result = cv::expected<T, RuntimesError>;

// A file or process error of the system, as `Internal` with its text.
RuntimesError io_error_to_runtimes(const std::error_code& e);

}  // namespace cv::runtimes
