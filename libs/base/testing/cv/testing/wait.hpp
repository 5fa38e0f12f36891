// Tests: waits that poll for their condition with a deadline instead of
// sleeping for a guessed time, and the window that shows something did not
// happen.
#pragma once

#include <chrono>
#include <thread>

namespace cv::testing {

// Polls `holds` every millisecond until it is true or `limit` has passed, and
// answers whether it held. The limit is generous for a machine loaded with
// other work, as the end-to-end waits are; a passing test never waits for it.
template <class Check>
bool eventually(Check&& holds, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return holds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Polls `holds` every millisecond for the whole `window` and answers false at
// the first poll where it is not. For showing that something did not happen
// where the code offers no sign of having finished: start it once the code
// has shown that it handled what came before, and let the assertion's message
// name the window it watched.
template <class Check>
bool holds_for(std::chrono::milliseconds window, Check&& holds) {
  const auto end = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < end) {
    if (!holds()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return holds();
}

}  // namespace cv::testing
