/*
 * Hands one dispatcher to the program's own registration function and to that of each module. The
 * notes module, for one, adds its handlers under the names that its catalogue rows list.
 */
#include "ai_usage/module.hpp"
#include "clipboard/commands.hpp"
#include "hotkeys/module.hpp"
#include "kernel/commands.hpp"
#include "notes/module.hpp"
#include "ports/module.hpp"
#include "runtimes/module.hpp"
#include "sync/module.hpp"
#include "sysmon/module.hpp"
#include "updater/module.hpp"
#include "windows/module.hpp"

namespace cv::app {

// No module object is needed here: every call is to a free or static function.
void register_commands(Dispatcher& d) {
  register_app_commands(d);
  WindowsModule::register_commands(d);
  register_clipboard_commands(d);
  HotkeysModule::register_commands(d);
  NotesModule::register_commands(d);
  PortsModule::register_commands(d);
  UpdaterModule::register_commands(d);
  SyncModule::register_commands(d);
  AiUsageModule::register_commands(d);
  SysmonModule::register_commands(d);
  RuntimesModule::register_commands(d);
}

}  // namespace cv::app
