// A module of the program: one subsystem with its state and its background passes. Start-up
// builds the modules in order and starts them in that order; the exit stops them in the reverse
// one. When a module's stop returns, its passes have ended and been joined.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace cv::app {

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

// A module whose start and stop are one call each.
class PassModule final : public Module {
 public:
  PassModule(std::string_view name, std::function<void()> start, std::function<void()> stop)
      : name_(name), start_(std::move(start)), stop_(std::move(stop)) {}

  std::string_view name() const override { return name_; }
  void start() override {
    if (start_) start_();
  }
  void stop() override {
    if (stop_) stop_();
  }

 private:
  std::string_view name_;
  std::function<void()> start_;
  std::function<void()> stop_;
};

// The running modules: each started as it is added, all stopped once, the last added first.
class Modules {
 public:
  Modules() = default;
  Modules(const Modules&) = delete;
  Modules& operator=(const Modules&) = delete;
  ~Modules() { stop(); }

  void start(std::unique_ptr<Module> module) {
    module->start();
    running_.push_back(std::move(module));
  }
  void stop() {
    while (!running_.empty()) {
      running_.back()->stop();
      running_.pop_back();
    }
  }
  // The names of the running modules, in the order they started.
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    for (const auto& m : running_) out.push_back(m->name());
    return out;
  }

 private:
  std::vector<std::unique_ptr<Module>> running_;
};

}  // namespace cv::app
