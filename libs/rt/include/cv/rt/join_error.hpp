// Why a task or a blocking job did not complete.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace cv::rt {

// Numbers tasks and blocking jobs alike, from 1, in the order they are spawned.
using TaskId = std::uint64_t;

struct JoinError {
  enum class Kind { Panicked, Cancelled };

  Kind kind = Kind::Cancelled;
  TaskId task = 0;
  // The text of the exception that escaped, when it was a std::exception.
  std::optional<std::string> panic_message;

  static JoinError cancelled(TaskId task) { return {Kind::Cancelled, task, std::nullopt}; }
  static JoinError panicked(TaskId task, std::exception_ptr error);

  // "task 12 panicked with message \"boom\"", "task 12 panicked" (the
  // exception had no text) or "task 12 was cancelled".
  std::string text() const;

  friend bool operator==(const JoinError&, const JoinError&) = default;
};

}  // namespace cv::rt
