#include "dispatch/catalogue.hpp"

#include <cstdint>

#include "dispatch/events.hpp"

#include "cv/records/ai_usage.hpp"
#include "cv/records/app.hpp"
#include "cv/records/clipboard.hpp"
#include "cv/records/hotkeys.hpp"
#include "cv/records/notes.hpp"
#include "cv/records/ports.hpp"
#include "cv/records/runtimes.hpp"
#include "cv/records/sync.hpp"
#include "cv/records/sysmon.hpp"
#include "cv/records/updater.hpp"
#include "cv/records/windows.hpp"

namespace cv::app {

namespace {

using namespace records;
using K = ParamKind;
using M = CommandMode;
using std::optional;
using std::string;
using std::vector;

constexpr ParamSpec handle{"app", K::Handle};
constexpr ParamSpec state{"state", K::State};
constexpr ParamSpec text(std::string_view key) { return {key, K::Text, type_of<string>}; }
constexpr ParamSpec opt_text(std::string_view key) { return {key, K::OptText, type_of<optional<string>>}; }
constexpr ParamSpec boolean(std::string_view key) { return {key, K::Bool, type_of<bool>}; }
constexpr ParamSpec opt_bool(std::string_view key) { return {key, K::OptBool, type_of<optional<bool>>}; }
constexpr ParamSpec int64(std::string_view key) { return {key, K::Int64, type_of<std::int64_t>}; }
constexpr ParamSpec uint32(std::string_view key) { return {key, K::UInt32, type_of<std::uint32_t>}; }
constexpr ParamSpec opt_uint32(std::string_view key) { return {key, K::OptUInt32, type_of<optional<std::uint32_t>>}; }
constexpr ParamSpec uint16(std::string_view key) { return {key, K::UInt16, type_of<std::uint16_t>}; }
template <class T>
constexpr ParamSpec record(std::string_view key) {
  return {key, K::Record, type_of<T>};
}
template <class T>
constexpr ParamSpec opt_record(std::string_view key) {
  return {key, K::OptRecord, type_of<optional<T>>};
}

// What a body answers on success; `nothing` for a bare success (the page sees null).
template <class T>
constexpr TypeOf answer = type_of<T>;
constexpr TypeOf nothing = type_of<void>;

template <class Payload>
EventSpec event(Event<Payload> e) {
  return {e.name, type_of<Payload>};
}

}  // namespace

const std::vector<CommandSpec>& command_catalogue() {
  static const std::vector<CommandSpec> table = {
      // Application
      {"app_info", {handle, state}, M::Sync, answer<AppInfo>},
      {"app_quit", {handle}, M::Sync, nothing},
      {"app_show", {handle, text("target")}, M::Sync, nothing},
      {"app_get_language", {state}, M::Sync, answer<LanguageInfo>},
      {"app_set_language", {handle, state, record<LangPref>("language")}, M::Sync, answer<LanguageInfo>},
      {"app_autostart_get", {handle}, M::Sync, answer<bool>},
      {"app_autostart_set", {handle, boolean("enabled")}, M::Sync, answer<bool>},
      {"app_onboarding", {state}, M::Sync, answer<OnboardingInfo>},
      {"app_onboarding_finish", {state}, M::Sync, nothing},
      {"diag_focus_report", {state, record<FocusReport>("report")}, M::Sync, nothing},
      {"diag_focus_stats", {state}, M::Sync, answer<FocusStats>},
      // Hotkeys
      {"hotkeys_get", {state}, M::Sync, answer<HotkeysView>},
      {"hotkeys_set", {handle, state, text("target"), text("accel")}, M::Sync, answer<HotkeyConfig>},
      {"hotkeys_reset", {handle, state}, M::Sync, answer<HotkeyConfig>},
      {"hotkeys_check", {handle, text("target"), text("accel")}, M::AsyncPool, answer<HotkeyCheck>},
      {"hotkeys_suspend", {handle}, M::AsyncPool, nothing},
      {"hotkeys_resume", {handle}, M::AsyncPool, nothing},
      // Clipboard history
      {"clip_list", {state, opt_uint32("limit"), opt_text("kind")}, M::Sync, answer<vector<ClipEntry>>},
      {"clip_search",
       {state, text("query"), opt_uint32("limit"), opt_text("kind")},
       M::Sync,
       answer<vector<ClipEntry>>},
      {"clip_copy", {handle, state, int64("id")}, M::Sync, nothing},
      {"clip_paste", {handle, int64("id")}, M::Async, nothing},
      {"clip_pin", {handle, state, int64("id"), boolean("pinned")}, M::Sync, answer<ClipEntry>},
      {"clip_delete", {handle, state, int64("id")}, M::Sync, nothing},
      {"clip_clear", {handle, state, boolean("keepPinned")}, M::Sync, answer<std::uint64_t>},
      {"clip_status", {state}, M::Sync, answer<ClipStatus>},
      {"clip_set_paused", {handle, boolean("paused"), opt_uint32("minutes")}, M::Sync, nothing},
      {"clip_set_auto_paste", {handle, boolean("enabled")}, M::Sync, nothing},
      {"clip_set_paste_method", {handle, record<PasteMethod>("method")}, M::Sync, nothing},
      {"clip_paste_info", {state}, M::Sync, answer<PasteInfo>},
      {"clip_uinput_enable", {}, M::Async, nothing},         // never succeeds here
      {"clip_uinput_disable", {}, M::Async, nothing},        // never succeeds here
      {"clip_accessibility_request", {}, M::Sync, nothing},  // never succeeds here
      {"clipboard_write", {handle, text("text"), opt_bool("sensitive")}, M::Sync, nothing},
      // Notes
      {"notes_list", {state}, M::Sync, answer<vector<Note>>},
      {"notes_search", {state, text("query")}, M::Sync, answer<vector<Note>>},
      {"notes_create", {handle, state, opt_text("title"), text("body")}, M::Sync, answer<Note>},
      {"notes_update",
       {handle, state, text("id"), opt_text("title"), opt_text("body"), opt_bool("pinned")},
       M::Sync,
       answer<Note>},
      {"notes_delete", {handle, state, text("id")}, M::Sync, nothing},
      {"notes_restore", {handle, state, text("id")}, M::Sync, answer<Note>},
      {"note_image", {state, text("hash")}, M::Sync, answer<optional<string>>},
      {"note_image_add", {state, text("data")}, M::AsyncPool, answer<string>},
      {"note_image_paste", {state}, M::AsyncPool, answer<optional<string>>},
      // Sync
      {"sync_status", {state}, M::Sync, answer<SyncStatus>},
      {"sync_enable", {handle, text("passphrase")}, M::AsyncPool, answer<SyncSetup>},
      {"sync_join", {handle, text("code"), text("secret")}, M::AsyncPool, nothing},
      {"sync_code", {handle}, M::AsyncPool, answer<string>},
      {"sync_unlock", {handle, text("secret")}, M::AsyncPool, nothing},
      {"sync_check_code", {text("code")}, M::AsyncPool, nothing},
      {"sync_now", {handle}, M::Sync, nothing},
      {"sync_disconnect", {handle, boolean("deleteCloud")}, M::AsyncPool, nothing},
      // Developer tools
      {"ports_scan", {}, M::AsyncPool, answer<vector<PortEntry>>},
      {"ports_kill", {uint32("pid"), boolean("force")}, M::Sync, nothing},
      {"ports_is_alive", {uint32("pid")}, M::Sync, answer<bool>},
      {"ports_open", {handle, uint16("port")}, M::Sync, nothing},
      {"ports_stop_container", {text("id")}, M::Async, nothing},  // never succeeds here
      {"runtimes_scan", {handle, boolean("force")}, M::AsyncPool, answer<vector<Runtime>>},
      {"runtimes_available", {handle, text("lang")}, M::AsyncPool, answer<VersionsList>},
      {"runtimes_run", {handle, text("lang"), text("action"), text("version")}, M::AsyncPool, nothing},
      {"runtimes_cancel", {state}, M::Sync, nothing},
      {"runtimes_upgrade", {handle, text("lang"), text("from"), text("to")}, M::AsyncPool, nothing},
      {"runtimes_updates", {handle}, M::AsyncPool, answer<vector<VersionChange>>},
      {"runtimes_job", {state}, M::Sync, answer<optional<RuntimeJob>>},
      {"runtimes_shell_fix", {handle, text("lang")}, M::AsyncPool, answer<ShellFix>},
      {"runtimes_shell_apply", {handle, text("lang")}, M::AsyncPool, answer<ShellApplied>},
      {"runtimes_shell_undo", {handle}, M::AsyncPool, answer<bool>},
      {"runtimes_pick_folder", {handle}, M::AsyncPool, answer<optional<string>>},
      {"runtimes_auto_apply", {handle}, M::AsyncPool, answer<AutoApply>},
      {"runtimes_set_auto_apply", {handle, boolean("on")}, M::AsyncPool, answer<ShellApplied>},
      {"runtimes_project_get", {handle, text("dir"), text("lang")}, M::AsyncPool, answer<ProjectPin>},
      {"runtimes_project_set", {handle, text("dir"), text("lang"), text("version")}, M::AsyncPool, answer<string>},
      // Tray monitors
      {"ai_usage_get", {state}, M::Sync, answer<AiUsageView>},
      {"ai_usage_refresh", {handle}, M::AsyncPool, answer<AiUsageView>},
      {"ai_set_tray", {handle, boolean("enabled")}, M::Sync, nothing},
      {"ai_set_ring", {handle, opt_record<RingChoice>("choice")}, M::Sync, nothing},
      {"ai_set_claude_keychain", {handle, boolean("on")}, M::Sync, nothing},
      {"sysmon_get", {handle}, M::AsyncPool, answer<SysmonView>},
      {"sysmon_set_tray", {handle, record<Shown>("shown")}, M::AsyncPool, answer<SysmonView>},
      // Updater
      {"update_status", {handle}, M::Sync, answer<UpdateInfo>},
      {"update_check", {handle}, M::Async, answer<UpdateInfo>},
      {"update_install", {handle}, M::Async, nothing},  // no answer on success: the program restarts
      {"update_set_auto", {handle, boolean("enabled")}, M::Sync, answer<UpdateInfo>},
  };
  return table;
}

const std::vector<EventSpec>& event_catalogue() {
  static const std::vector<EventSpec> table = {
      event(events::clipboard_changed),    event(events::notes_changed), event(events::notes_pictures),
      event(events::runtimes_changed),     event(events::runtimes_job),  event(events::sync_status),
      event(events::update_status),        event(events::ai_usage),      event(events::sysmon_settings),
      event(events::ui_language),          event(events::window_shown),  event(events::window_toggle_tab),
      event(events::window_paste_picture),
  };
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  for (const auto& c : command_catalogue())
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace cv::app
