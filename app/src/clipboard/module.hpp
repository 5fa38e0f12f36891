// The clipboard module: its state (the pause, the paste settings, the watcher, the retention
// thread and what the capture recorded), the capture of what the user copies, the end of a timed
// pause, the hourly retention pass and the clipboard commands.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "clipboard/capture.hpp"
#include "clipboard/clipboard_state.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"

namespace cv::app {

class Dispatcher;

class ClipboardModule final : public ModuleWith<ClipboardState> {
 public:
  // `settings` as start-up read them.
  ClipboardModule(App& app, std::shared_ptr<AppState> shared, ClipboardSettings settings)
      : ModuleWith(std::make_shared<ClipboardState>(std::move(shared), std::move(settings))), app_(app) {}

  static void register_commands(Dispatcher& dispatcher);

  std::string_view name() const override { return "clipboard"; }
  void start() override { start_clipboard(app_); }
  // A capture or a retention pass under way finishes first; the resume task ends with the run time.
  void stop() override { stop_clipboard(state()); }

 private:
  App& app_;
};

}  // namespace cv::app
