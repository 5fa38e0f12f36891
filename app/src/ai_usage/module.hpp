// The AI-usage module: its state (the view the AI tab and the ring tray show, the fetch schedule,
// the readers and the clocks), the thread "cv-ai-usage", the ring tray and the AI tab's commands.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "ai_usage/ai_usage.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"

namespace cv::app {

class Dispatcher;

class AiUsageModule final : public ModuleWith<AiUsageState> {
 public:
  // `settings` as start-up read them.
  AiUsageModule(App& app, std::shared_ptr<AppState> shared, AiUsageServices services, const AiUsageSettings& settings)
      : ModuleWith(std::make_shared<AiUsageState>(std::move(shared), std::move(services), settings)), app_(app) {}

  static void register_commands(Dispatcher& dispatcher);

  std::string_view name() const override { return "ai_usage"; }
  void start() override { spawn_ai_usage_thread(app_); }
  // A live fetch in flight is aborted, then the thread is joined.
  void stop() override { stop_ai_usage_thread(state()); }

 private:
  App& app_;
};

}  // namespace cv::app
