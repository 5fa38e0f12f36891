#include "cv/runtimes/error.hpp"

#include <gtest/gtest.h>

namespace cv::runtimes {
namespace {

TEST(RuntimesError, TheDisplayTextIsTheMessageAloneOrCancelled) {
  struct Case {
    const char* name;
    RuntimesError error;
    std::string text;
  };
  const Case cases[] = {
      {"a refused version", RuntimesError::Invalid{"1..2 is not a version"}, "1..2 is not a version"},
      {"no manager for it", RuntimesError::Unsupported{"no version manager for php"}, "no version manager for php"},
      {"a cancel", RuntimesError::Cancelled{}, "cancelled"},
      {"a failed program", RuntimesError::Failed{"bash took too long"}, "bash took too long"},
      {"the system", RuntimesError::Internal{"bash: No such file or directory"}, "bash: No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text) << c.name;
}

TEST(RuntimesError, SystemErrorsAreInternalWithTheirText) {
  EXPECT_EQ(io_error_to_runtimes(std::make_error_code(std::errc::permission_denied)),
            RuntimesError(RuntimesError::Internal{"Permission denied"}));
}

}  // namespace
}  // namespace cv::runtimes
