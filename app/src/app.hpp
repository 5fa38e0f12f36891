// The application handle: what every command body, tray handler and window
// handler reaches the rest of the program through.
#pragma once

#include <memory>

#include "cv/rt/runtime.hpp"
#include "cv/shell/shell.hpp"

namespace cv::app {

struct AppState;

class App {
 public:
  App(shell::Shell& shell, rt::Runtime& runtime) : shell_(shell), runtime_(runtime) {}

  shell::Shell& shell() const { return shell_; }
  rt::Runtime& runtime() const { return runtime_; }

  // Null until start-up has built the state; code that can run earlier (the
  // exit handler, window events) does without it.
  AppState* state() const { return state_.get(); }
  // For threads that outlive their starter: the state while it exists.
  std::weak_ptr<AppState> state_handle() const { return state_; }
  void manage(std::shared_ptr<AppState> state) { state_ = std::move(state); }

 private:
  shell::Shell& shell_;
  rt::Runtime& runtime_;
  std::shared_ptr<AppState> state_;
};

}  // namespace cv::app
