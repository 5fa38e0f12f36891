/*
 * Words the failure of a task: only the message of the exception is kept, and without one the text
 * ends at "panicked".
 */
#include "cv/rt/join_error.hpp"

#include "panic_text.hpp"

namespace cv::rt {

JoinError JoinError::panicked(TaskId task, std::exception_ptr error) {
  return {Kind::Panicked, task, detail::panic_message(error)};
}

std::string JoinError::text() const {
  const std::string head = "task " + std::to_string(task);
  if (kind == Kind::Cancelled) return head + " was cancelled";
  return head + " panicked" + detail::with_message(panic_message);
}

}  // namespace cv::rt
