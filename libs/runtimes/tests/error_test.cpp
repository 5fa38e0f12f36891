/*
 * Pins down how an error becomes display text and how a system error code becomes a cause. Both
 * tests are tables walked by one loop, so a new case is a new row, and each failure message says
 * which row broke. The second test sends each errno through std::error_code twice, under the
 * generic and the system category, and expects the same cause from both.
 */
#include "cv/runtimes/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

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

TEST(RuntimesError, SystemErrorsAreInternalWithTheirTextAndTheWordOfTheirCause) {
  struct Case {
    int code;
    Refusal cause;
  };
  // Several codes share a cause: ENOENT and ENOTDIR both give FileMissing, while EISDIR, EIO and
  // EMFILE have no narrower cause and give SystemFailed.
  const Case cases[] = {
      {EACCES, Refusal::NoPermission}, {EPERM, Refusal::NoPermission},  {EROFS, Refusal::ReadOnly},
      {ENOSPC, Refusal::DiskFull},     {EDQUOT, Refusal::DiskFull},     {ENOENT, Refusal::FileMissing},
      {ENOTDIR, Refusal::FileMissing}, {EISDIR, Refusal::SystemFailed}, {EIO, Refusal::SystemFailed},
      {EMFILE, Refusal::SystemFailed},
  };
  for (const auto& c : cases) {
    const std::error_code e(c.code, std::generic_category());
    // The expected text is taken from the code itself, since the wording of system messages
    // differs between C libraries.
    EXPECT_EQ(io_error_to_runtimes(e), RuntimesError(RuntimesError::Internal{e.message(), c.cause})) << e.message();
    // The system's own category says the same.
    EXPECT_EQ(system_cause(std::error_code(c.code, std::system_category())), c.cause) << e.message();
  }
  // Another library's codes carry no errno: the log tells what they were.
  EXPECT_EQ(system_cause(std::make_error_code(std::future_errc::no_state)), Refusal::SystemFailed);
}

}  // namespace
}  // namespace cv::runtimes
