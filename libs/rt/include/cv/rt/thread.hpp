// OS threads with a name the system shows (ps, top, debuggers) and a body
// whose escaping exception goes to the crash hook instead of ending the process.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "cv/expected.hpp"

namespace cv::rt {

class Thread {
 public:
  struct Shared;  // what the thread and its handle both see

  Thread() = default;
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&& other) noexcept;
  // A thread that nobody joined runs on by itself.
  ~Thread();

  bool joinable() const noexcept { return shared_ != nullptr; }
  // Waits for the thread to end. False when its body ended by an exception,
  // which the crash hook has already been given.
  bool join();

 private:
  friend cv::expected<Thread, std::error_code> spawn_named_thread(std::string_view, std::function<void()>, std::size_t);
  explicit Thread(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void detach() noexcept;

  std::shared_ptr<Shared> shared_;
};

// The longest name the system keeps; longer names are cut to it.
inline constexpr std::size_t kMaxThreadName = 15;

// Starts `body` on a new thread named `name`, with a stack of `stack_bytes`
// (0: the system's default). Fails with the system's error when no thread
// can be created.
cv::expected<Thread, std::error_code> spawn_named_thread(std::string_view name, std::function<void()> body,
                                                         std::size_t stack_bytes = 0);

}  // namespace cv::rt
