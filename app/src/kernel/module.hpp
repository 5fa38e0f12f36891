// A module of the program: one subsystem with its state and its background passes. Start-up
// builds the modules in order and starts them in that order; the exit stops them in the reverse
// one. When a module's stop returns, its passes have ended and been joined.
#pragma once

#include <concepts>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace cv::app {

struct AppState;

class Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  virtual ~Module() = default;

  virtual std::string_view name() const = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
};

// What every module's own state starts from: the part all modules share (kernel/state.hpp). It
// is held for as long as the module's state is, so a pass that holds its module's state holds
// the database and the platform it works with too.
class ModuleState {
 public:
  explicit ModuleState(std::shared_ptr<AppState> shared) : shared_(std::move(shared)) {}
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  AppState& shared() const { return *shared_; }

 protected:
  ~ModuleState() = default;

 private:
  const std::shared_ptr<AppState> shared_;
};

template <class S>
concept ModuleStateType = std::derived_from<S, ModuleState>;

// A module that owns a state of its own: the module's command bodies are handed it by the
// dispatcher, and its passes hold its handle, so that they stop acting once it is gone.
template <ModuleStateType S>
class ModuleWith : public Module {
 public:
  S& state() const { return *state_; }
  std::weak_ptr<S> state_handle() const { return state_; }

 protected:
  explicit ModuleWith(std::shared_ptr<S> owned) : state_(std::move(owned)) {}

 private:
  const std::shared_ptr<S> state_;
};

// The program's modules: added as start-up builds them, started in the order they were added,
// stopped once, the last started first. A stopped module keeps its state until the modules go,
// so a command body still under way, or one that comes after the exit, finds it.
//
// Any thread may look a state up while start-up adds and starts modules and the exit stops them;
// no lock is held while a module starts or stops, so its passes may look states up meanwhile.
class Modules {
 public:
  Modules() = default;
  Modules(const Modules&) = delete;
  Modules& operator=(const Modules&) = delete;
  ~Modules() { clear(); }

  // Takes in a module that has not started; its state is found from now on.
  template <std::derived_from<Module> M>
  M& add(std::unique_ptr<M> module) {
    M& added = *module;
    std::lock_guard lock(mutex_);
    added_.push_back(std::move(module));
    return added;
  }

  // Starts, in the order they were added, the modules not started yet up to the one named `last`;
  // every one of them when `last` is empty.
  void start_up_to(std::string_view last = {}) {
    for (;;) {
      Module* next = nullptr;
      {
        std::lock_guard lock(mutex_);
        for (const auto& m : added_) {
          if (!started(*m)) {
            next = m.get();
            break;
          }
        }
      }
      if (next == nullptr) return;
      start_one(*next);
      if (!last.empty() && next->name() == last) return;
    }
  }

  // Stops the running modules, the last started first, each after the one started after it has
  // stopped; a second stop finds nothing left to stop.
  void stop() {
    for (;;) {
      Module* last = nullptr;
      {
        std::lock_guard lock(mutex_);
        if (running_.empty()) return;
        last = running_.back();
        running_.pop_back();
      }
      last->stop();
    }
  }

  // Stops them, then lets them and their state go, the last added first.
  void clear() {
    stop();
    std::vector<std::unique_ptr<Module>> going;
    {
      std::lock_guard lock(mutex_);
      going = std::exchange(added_, {});
      ever_started_.clear();
    }
    while (!going.empty()) going.pop_back();
  }

  // The state of the module that owns an `S`; null when no such module was added.
  template <ModuleStateType S>
  S* state() const {
    std::lock_guard lock(mutex_);
    const ModuleWith<S>* owner = find<S>();
    return owner ? &owner->state() : nullptr;
  }
  template <ModuleStateType S>
  std::weak_ptr<S> state_handle() const {
    std::lock_guard lock(mutex_);
    const ModuleWith<S>* owner = find<S>();
    return owner ? owner->state_handle() : std::weak_ptr<S>();
  }

  // The names of the running modules, in the order they started.
  std::vector<std::string_view> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string_view> out;
    for (const Module* m : running_) out.push_back(m->name());
    return out;
  }

 private:
  void start_one(Module& module) {
    {
      std::lock_guard lock(mutex_);
      ever_started_.push_back(&module);
    }
    module.start();
    std::lock_guard lock(mutex_);
    running_.push_back(&module);
  }

  // Called with the mutex held.
  bool started(const Module& module) const {
    for (const Module* m : ever_started_)
      if (m == &module) return true;
    return false;
  }
  template <ModuleStateType S>
  const ModuleWith<S>* find() const {
    for (const auto& m : added_)
      if (const auto* owner = dynamic_cast<const ModuleWith<S>*>(m.get())) return owner;
    return nullptr;
  }

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Module>> added_;
  // Every module whose start was called, so that none starts twice.
  std::vector<Module*> ever_started_;
  // In the order they started.
  std::vector<Module*> running_;
};

}  // namespace cv::app
