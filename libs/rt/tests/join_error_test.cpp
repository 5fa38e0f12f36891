/*
 * Compares the text of a JoinError for a cancelled task, for exceptions with a message and for a
 * thrown int, which has none.
 */
#include "cv/rt/join_error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace cv::rt {
namespace {

TEST(JoinError, DescriptionNamesTheTaskAndWhatHappened) {
  struct Case {
    JoinError error;
    const char* description;
  };
  // The third case holds quotes, a backslash and a newline, each of which comes out as two
  // characters.
  const Case cases[] = {
      {JoinError::cancelled(12), "task 12 was cancelled"},
      {JoinError::panicked(12, std::make_exception_ptr(std::runtime_error("boom"))),
       "task 12 panicked with message \"boom\""},
      {JoinError::panicked(3, std::make_exception_ptr(std::runtime_error("say \"hi\"\\\n"))),
       "task 3 panicked with message \"say \\\"hi\\\"\\\\\\n\""},
      {JoinError::panicked(4, std::make_exception_ptr(42)), "task 4 panicked"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.description);
}

}  // namespace
}  // namespace cv::rt
