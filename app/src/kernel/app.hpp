// The application handle: what every command body, tray handler and window
// handler reaches the rest of the program through.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "cv/rt/runtime.hpp"
#include "cv/shell/shell.hpp"

namespace cv::app {

struct AppState;

class App {
 public:
  App(shell::Shell& shell, rt::Runtime& runtime) : shell_(shell), runtime_(runtime) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // A thread that holds the state for a pass reaches the program through this handle as well,
  // so the handle goes only once the last pass has let the state go. Passes take moments; one
  // that never ends must not keep the program from ending.
  ~App() {
    const std::weak_ptr<AppState> last = state_;
    state_.reset();
    for (int waited = 0; waited < kLastPassWaitMs && !last.expired(); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  shell::Shell& shell() const { return shell_; }
  rt::Runtime& runtime() const { return runtime_; }

  // Null until start-up has built the state; code that can run earlier (the
  // exit handler, window events) does without it.
  AppState* state() const { return state_.get(); }
  // For threads that outlive their starter: the state while it exists.
  std::weak_ptr<AppState> state_handle() const { return state_; }
  void manage(std::shared_ptr<AppState> state) { state_ = std::move(state); }

 private:
  static constexpr int kLastPassWaitMs = 2000;

  shell::Shell& shell_;
  rt::Runtime& runtime_;
  std::shared_ptr<AppState> state_;
};

}  // namespace cv::app
