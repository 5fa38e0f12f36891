// The application handle: what every command body, tray handler and window
// handler reaches the rest of the program through.
#pragma once

#include <memory>
#include <stdexcept>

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

  // The part of the state every module shares. Null until start-up has built
  // it; code that can run earlier (the exit handler, window events) does without it.
  AppState* state() const { return state_.get(); }
  // For threads that outlive their starter: the shared part while it exists.
  std::weak_ptr<AppState> state_handle() const { return state_; }
  // The modules built over the shared part before go with it, stopped first.
  void manage(std::shared_ptr<AppState> state) {
    modules_.clear();
    state_ = std::move(state);
  }

  // The state of the module that owns an `S`; null until start-up has built that module.
  template <ModuleStateType S>
  S* state_of() const {
    return modules_.state<S>();
  }
  // The same, for what runs only once that module is built: its passes, and the calls they and
  // its command bodies make. Asking before is a fault of the program's and throws.
  template <ModuleStateType S>
  S& module_state() const {
    S* found = modules_.state<S>();
    if (found == nullptr) throw std::logic_error("a module's state was asked for before the module was built");
    return *found;
  }
  // For threads that outlive their starter: the module's state while it exists.
  template <ModuleStateType S>
  std::weak_ptr<S> state_handle_of() const {
    return modules_.state_handle<S>();
  }

  // Built by start-up over the shared part and started in order, stopped at the exit in reverse.
  Modules& modules() { return modules_; }

 private:
  shell::Shell& shell_;
  rt::Runtime& runtime_;
  const Links links_;
  std::shared_ptr<AppState> state_;
  // Declared after the shared part: the modules' passes stop, and their states go, before it goes.
  Modules modules_;
};

}  // namespace cv::app
