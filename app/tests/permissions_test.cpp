// What the pages of the three windows may call.
#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/shell_config.hpp"
#include "kernel/commands.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

// Regroups the flat list of resolved commands by plugin area and compares it with the full table
// below. A permission added to or dropped from the defaults therefore shows up by name.
TEST(PagePermissions, TheCapabilityResolvesToTheCoreDefaultsAndHide) {
  auto authority = resolve(permission_catalogue(), window_capability());
  ASSERT_TRUE(authority) << authority.error();
  std::map<std::string, std::vector<std::string>> by_area;
  for (const auto& [command, grant] : authority->allowed()) {
    // The substr calls below cut off seven characters unseen, so a command without the "plugin:"
    // prefix must stop the test here.
    ASSERT_TRUE(command.starts_with("plugin:")) << command;
    const auto bar = command.find('|');
    // For "plugin:window|hide" the bar is at 13: substr(7, 6) gives the area "window" and
    // substr(14) the command "hide".
    by_area[command.substr(7, bar - 7)].push_back(command.substr(bar + 1));
    // The comparison is order-sensitive, so the window labels have to come out in this
    // alphabetical order.
    EXPECT_EQ(grant.windows, (std::vector<std::string>{"clip-popup", "main", "note-popup"})) << command;
  }
  const std::map<std::string, std::vector<std::string>> expected = {
      // clang-format off
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
        "supports_multiple_windows", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
        "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "hide",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
      // clang-format on
  };
  // Each area's list keeps the order in which allowed() yields its commands, so a new name belongs
  // at its alphabetical place in the table.
  EXPECT_EQ(by_area, expected);
  // The sum of the table: 8 app, 4 event, 5 image, 22 menu, 8 path, 1 resources, 12 tray, 4
  // webview and 29 window commands.
  EXPECT_EQ(authority->allowed().size(), 93u);
  EXPECT_TRUE(authority->denied().empty());
}

// Resolving has to fail with an exact message instead of skipping a name it does not know or
// following a set that leads back to itself.
TEST(PagePermissions, AnIdentifierTheCatalogueLacksOrASetInsideItselfDoesNotResolve) {
  // A copy, so that the loop added to its first namespace stays out of the catalogue the other
  // rows use.
  PermissionCatalogue looped = permission_catalogue();
  looped.namespaces.front().default_set.push_back("core:default");
  struct Case {
    std::string name;
    // Held by reference: looped has to be declared before the table and outlive it.
    const PermissionCatalogue& catalogue;
    std::vector<std::string> permissions;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"an unknown permission",
       permission_catalogue(),
       {"core:window:allow-fly"},
       "unknown permission core:window:allow-fly"},
      {"an unknown namespace", permission_catalogue(), {"teleport:default"}, "unknown permission teleport:default"},
      {"no namespace", permission_catalogue(), {"default"}, "unknown permission default"},
      {"a set inside itself", looped, {"core:default"}, "permission set core:default contains itself"},
  };
  for (const auto& c : cases) {
    // The window label plays no part in the expected errors; only the permission list and the
    // catalogue differ between rows.
    auto resolved = resolve(c.catalogue, Capability{"test", {"main"}, c.permissions});
    ASSERT_FALSE(resolved) << c.name;
    EXPECT_EQ(resolved.error(), c.error) << c.name;
  }
}

// Sends calls through the shell as a page would, so the permission check runs before the
// dispatcher sees anything. The members depend on each other in declaration order: app takes the
// shell and the run time, and the dispatcher takes app.
class PageCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(dispatcher);
    // std::ref makes the shell call this fixture's dispatcher, not a copy of it, so the dispatcher
    // must live as long as calls are pumped.
    shell.set_command_handler(std::ref(dispatcher));
    // A fatal failure in SetUp keeps the test body from running, so no row is judged with a window
    // absent.
    for (const auto& w : shell_config().windows) ASSERT_TRUE(shell.create_window(w));
  }

  shell::headless::HeadlessShell shell{test::page_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  App app{shell, runtime};
  Dispatcher dispatcher{app, "app://localhost"};
};

// A built-in command ends in one of three ways: answered, granted but "not available" in this
// shell, or refused by the ACL. plugin:app|version is in the granted table above and still gets
// the second answer. A name without the plugin prefix goes to the dispatcher, which has its own
// "not found" text.
TEST_F(PageCalls, BuiltInCommandsFollowTheTableAndAppCommandsGoToTheDispatcher) {
  struct Case {
    std::string window;
    std::string command;
    shell::Answer answer;
  };
  // The answer holds JSON text, so the refusal message carries its own pair of quotes.
  const auto refused = [](std::string command) {
    return shell::Answer{false, "\"Command " + command + " not allowed by ACL\""};
  };
  const std::vector<Case> cases = {
      {"main", "plugin:window|hide", {true, "null"}},
      {"note-popup", "plugin:window|hide", {true, "null"}},
      {"clip-popup", "plugin:window|hide", {true, "null"}},
      {"clip-popup", "plugin:window|is_visible", {true, "false"}},
      {"main", "plugin:event|listen", {true, "null"}},
      {"note-popup", "plugin:event|unlisten", {true, "null"}},
      {"main", "plugin:event|emit", {false, R"("plugin:event|emit is not available")"}},
      {"main", "plugin:app|version", {false, R"("plugin:app|version is not available")"}},
      {"main", "plugin:window|show", refused("plugin:window|show")},
      {"note-popup", "plugin:window|close", refused("plugin:window|close")},
      {"clip-popup", "plugin:window|set_size", refused("plugin:window|set_size")},
      {"main", "plugin:webview|create_webview_window", refused("plugin:webview|create_webview_window")},
      {"main", "plugin:opener|open_url", refused("plugin:opener|open_url")},
      {"main", "plugin:updater|check", refused("plugin:updater|check")},
      {"note-popup", "plugin:dialog|open", refused("plugin:dialog|open")},
      {"main", "plugin:autostart|enable", refused("plugin:autostart|enable")},
      {"main", "plugin:global-shortcut|register", refused("plugin:global-shortcut|register")},
      {"some-other-window", "plugin:window|hide", refused("plugin:window|hide")},
      {"main", "no_such_command", {false, R"("Command no_such_command not found")"}},
      {"clip-popup", "app_quit", {true, "null"}},
  };
  // The rows share one shell and run in order, so state carries over: clip-popup has been hidden
  // by its own row before is_visible is asked. All of them get the same arguments, whose event
  // name is there for the listen and unlisten rows.
  for (const auto& c : cases) {
    auto pending = shell.invoke(c.window, c.command, R"({"event":"clipboard://changed"})");
    // The answer is read only after the shell's queue has been pumped.
    shell.pump();
    EXPECT_EQ(pending.answer(), c.answer) << c.window << " " << c.command;
  }
  // A page of another origin reaches no built-in command at all.
  auto remote = shell.invoke("main", "plugin:window|hide", "{}", "https://example.org");
  shell.pump();
  // The same window and command were answered "null" in the table, so the origin alone makes the
  // difference here.
  EXPECT_EQ(remote.answer(), refused("plugin:window|hide"));
}

}  // namespace
}  // namespace cv::app
