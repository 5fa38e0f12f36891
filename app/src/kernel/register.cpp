#include "kernel/commands.hpp"

namespace cv::app {

void register_commands(Dispatcher& d) {
  register_app_commands(d);
  register_clipboard_commands(d);
  register_hotkeys_commands(d);
  register_notes_commands(d);
  register_ports_commands(d);
  register_update_commands(d);
  register_sync_commands(d);
  register_ai_usage_commands(d);
  register_sysmon_commands(d);
  register_runtimes_commands(d);
}

}  // namespace cv::app
