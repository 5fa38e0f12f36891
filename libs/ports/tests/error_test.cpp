/*
 * Compares the display text of each PortsError alternative with the exact sentence expected.
 */
#include "cv/ports/error.hpp"

#include <gtest/gtest.h>

namespace cv::ports {
namespace {

TEST(PortsError, DisplayTexts) {
  struct Case {
    const char* name;
    PortsError error;
    std::string text;
  };
  // "Invalid argument" is the C library's own wording for that error code. The refused id is the
  // largest 32-bit value and must be printed unsigned, not as -1.
  const Case cases[] = {
      {"a system error", PortsError::Io{std::make_error_code(std::errc::invalid_argument)},
       "io error: Invalid argument"},
      {"another user's process", PortsError::PermissionDenied{4242},
       "permission denied: process 4242 belongs to another user"},
      {"no such process", PortsError::NotFound{4242}, "process 4242 not found"},
      {"a refused id", PortsError::Refused{4294967295u}, "refusing to kill process 4294967295"},
      {"the text alone", PortsError::Other{"Failed to get TCP table"}, "Failed to get TCP table"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text) << c.name;
}

}  // namespace
}  // namespace cv::ports
