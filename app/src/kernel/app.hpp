// The application handle: what every command body, tray handler and window
// handler reaches the rest of the program through.
#pragma once

#include <memory>

#include "cv/rt/runtime.hpp"
#include "cv/shell/shell.hpp"
#include "kernel/links.hpp"
#include "kernel/module.hpp"

namespace cv::app {

struct AppState;

class App {
 public:
  App(shell::Shell& shell, rt::Runtime& runtime) : shell_(shell), runtime_(runtime), links_(program_links(*this)) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Nothing to wait for: the modules' passes were stopped and joined by the exit (or go with
  // `modules_`, before the state), and the run time ends before the handle goes.
  ~App() = default;

  shell::Shell& shell() const { return shell_; }
  rt::Runtime& runtime() const { return runtime_; }
  // How its modules reach one another.
  const Links& links() const { return links_; }

  // Null until start-up has built the state; code that can run earlier (the
  // exit handler, window events) does without it.
  AppState* state() const { return state_.get(); }
  // For threads that outlive their starter: the state while it exists.
  std::weak_ptr<AppState> state_handle() const { return state_; }
  void manage(std::shared_ptr<AppState> state) { state_ = std::move(state); }

  // Started by start-up in order, stopped at the exit in reverse.
  Modules& modules() { return modules_; }

 private:
  shell::Shell& shell_;
  rt::Runtime& runtime_;
  const Links links_;
  std::shared_ptr<AppState> state_;
  // Declared after the state: its passes stop before the state goes.
  Modules modules_;
};

}  // namespace cv::app
