// Each area registers its own commands, and the program registers every area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_usage/module.hpp"
#include "clipboard/module.hpp"
#include "hotkeys/module.hpp"
#include "kernel/commands.hpp"
#include "notes/module.hpp"
#include "ports/module.hpp"
#include "runtimes/module.hpp"
#include "sync/module.hpp"
#include "sysmon/module.hpp"
#include "test_shell.hpp"
#include "updater/module.hpp"
#include "windows/module.hpp"

namespace cv::app {
namespace {

// Gives each registration function an empty dispatcher over one shared app, which makes the names
// it adds readable in isolation.
class Registration : public ::testing::Test {
 protected:
  // The dispatcher is new for each call, so one area's names cannot show up in the next one's
  // list. It ends with the function, which is why the names are copied into strings. The plain
  // function pointer takes free functions and static members alike.
  std::vector<std::string> names_after(void (*register_area)(Dispatcher&)) {
    Dispatcher d{app, "app://localhost"};
    register_area(d);
    std::vector<std::string> out;
    for (const auto& r : d.registered()) out.emplace_back(r.name);
    return out;
  }

  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  App app{shell, runtime};
};

// Checks the same names twice: area by area, and then as the sequence that registering the whole
// program yields. A command missing from the program, listed in the wrong area or registered but
// not in the table fails one of the two.
TEST_F(Registration, EachAreaRegistersItsOwnCommandsAndTheProgramAllOfThem) {
  struct Area {
    std::string name;
    void (*register_area)(Dispatcher&);
    std::vector<std::string> commands;
  };
  // The order counts on both levels. Commands stand in the order their area registers them, and
  // areas in the order register_commands goes through them, so a new entry has to be put at its
  // place and not simply at the end.
  const std::vector<Area> areas = {
      {"application",
       register_app_commands,
       {"app_info", "app_quit", "app_show", "app_get_language", "app_set_language", "app_autostart_get",
        "app_autostart_set", "app_onboarding", "app_onboarding_finish", "app_database_recovered"}},
      {"windows", &WindowsModule::register_commands, {"diag_focus_report", "diag_focus_stats"}},
      {"clipboard",
       &ClipboardModule::register_commands,
       {"clip_list", "clip_search", "clip_copy", "clip_paste", "clip_pin", "clip_delete", "clip_clear", "clip_status",
        "clip_set_paused", "clip_set_auto_paste", "clip_set_paste_method", "clip_paste_info", "clipboard_write",
        "clip_accessibility_request", "clip_uinput_enable", "clip_uinput_disable"}},
      {"hotkeys",
       &HotkeysModule::register_commands,
       {"hotkeys_get", "hotkeys_set", "hotkeys_reset", "hotkeys_check", "hotkeys_suspend", "hotkeys_resume"}},
      {"notes",
       &NotesModule::register_commands,
       {"notes_list", "notes_search", "notes_get", "notes_create", "notes_update", "notes_delete", "notes_restore",
        "note_image", "note_image_add", "note_image_paste"}},
      {"ports",
       &PortsModule::register_commands,
       {"ports_scan", "ports_kill", "ports_is_alive", "ports_open", "ports_stop_container"}},
      {"update",
       &UpdaterModule::register_commands,
       {"update_status", "update_set_auto", "update_check", "update_install"}},
      {"sync",
       &SyncModule::register_commands,
       {"sync_status", "sync_now", "sync_code", "sync_enable", "sync_join", "sync_unlock", "sync_check_code",
        "sync_disconnect"}},
      {"ai usage",
       &AiUsageModule::register_commands,
       {"ai_usage_get", "ai_usage_refresh", "ai_set_tray", "ai_set_ring", "ai_set_claude_keychain"}},
      {"system monitor", &SysmonModule::register_commands, {"sysmon_get", "sysmon_set_tray"}},
      {"runtimes versions",
       &RuntimesModule::register_commands,
       {"runtimes_scan", "runtimes_available", "runtimes_available_cancel", "runtimes_updates", "runtimes_run",
        "runtimes_upgrade", "runtimes_cancel", "runtimes_job", "runtimes_shell_fix", "runtimes_shell_apply",
        "runtimes_shell_undo", "runtimes_auto_apply", "runtimes_set_auto_apply", "runtimes_pick_folder",
        "runtimes_project_get", "runtimes_project_set"}},
  };
  // Collects the expected names, not the ones found, so an area that registers the wrong commands
  // does not bend the final comparison.
  std::vector<std::string> every;
  for (const auto& area : areas) {
    // Names the area in any failure below, since the comparison itself only prints two lists.
    SCOPED_TRACE(area.name);
    EXPECT_EQ(names_after(area.register_area), area.commands);
    every.insert(every.end(), area.commands.begin(), area.commands.end());
  }
  // A vector comparison, so a name registered twice or an area taken out of turn fails as well as
  // a missing one.
  EXPECT_EQ(names_after(register_commands), every);
}

}  // namespace
}  // namespace cv::app
