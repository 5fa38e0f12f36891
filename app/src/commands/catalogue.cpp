/*
 * Describes the program's commands as data: one static table gives each command's name, its
 * parameters in order, its mode and a short text for its result. Small constexpr helpers build the
 * parameter entries, command_catalogue builds the table on its first call, and find_command scans
 * it by name. The table holds no function pointers; the clipboard handlers, for one, are added to
 * the Dispatcher by ClipboardModule::register_commands under the same names, so a rename has to
 * reach both places.
 */
#include "commands/catalogue.hpp"

namespace cv::app {

namespace {

using K = ParamKind;
using M = CommandMode;

// Stands where a command body takes App&, as in clip_copy. clip_paste lists it without state
// because its body fetches the clipboard state from the app.
constexpr ParamSpec handle{"app", K::Handle};
constexpr ParamSpec state{"state", K::State};
// The spec keeps a view of the key, not a copy, so pass a literal or other text that outlives the
// static table.
constexpr ParamSpec text(std::string_view key) { return {key, K::Text}; }
// clip_list and clip_search hand a missing kind to the store as an empty optional, which stays
// distinct from an empty string.
constexpr ParamSpec opt_text(std::string_view key) { return {key, K::OptText}; }
constexpr ParamSpec boolean(std::string_view key) { return {key, K::Bool}; }
// The body decides what an omitted flag means: clipboard_write reads a missing sensitive as false
// and writes the text as plain.
constexpr ParamSpec opt_bool(std::string_view key) { return {key, K::OptBool}; }
constexpr ParamSpec int64(std::string_view key) { return {key, K::Int64}; }
constexpr ParamSpec uint32(std::string_view key) { return {key, K::UInt32}; }
// The default lives in the command body, not here: clip_list called without a limit asks the store
// for 200 entries.
constexpr ParamSpec opt_uint32(std::string_view key) { return {key, K::OptUInt32}; }
// Holds 0 to 65535, the whole range of port numbers, which is what ports_open needs.
constexpr ParamSpec uint16(std::string_view key) { return {key, K::UInt16}; }
// Fills the third field, which the scalar helpers leave at its default: record("language",
// "LangPref") gives the key language, the kind Record and the type name LangPref.
constexpr ParamSpec record(std::string_view key, std::string_view name) { return {key, K::Record, name}; }
constexpr ParamSpec opt_record(std::string_view key, std::string_view name) { return {key, K::OptRecord, name}; }

}  // namespace

// Parameters follow the order of the C++ body: clip_pin(app, state, id, pinned) is listed as
// handle, state, int64, boolean. A key can differ from the C++ name, as keepPinned does from
// keep_pinned in clip_clear. The last column is descriptive text: "null" stands for a plain
// CommandResult<>, and the clipboard rows marked "never succeeds" have bodies that only return an
// unsupported error.
const std::vector<CommandSpec>& command_catalogue() {
  // Built once, on the first call, and the language makes that safe when several threads arrive
  // together. Being const, the vector does not reallocate afterwards, so references and pointers
  // to its rows stay valid until static destruction.
  static const std::vector<CommandSpec> table = {
      // Application
      {"app_info", {handle, state}, M::Sync, "AppInfo"},
      {"app_quit", {handle}, M::Sync, "null"},
      {"app_show", {handle, text("target")}, M::Sync, "null"},
      {"app_get_language", {state}, M::Sync, "LanguageInfo"},
      {"app_set_language", {handle, state, record("language", "LangPref")}, M::Sync, "LanguageInfo"},
      {"app_autostart_get", {handle}, M::Sync, "bool"},
      {"app_autostart_set", {handle, boolean("enabled")}, M::Sync, "bool"},
      {"app_onboarding", {state}, M::Sync, "OnboardingInfo"},
      {"app_onboarding_finish", {state}, M::Sync, "null"},
      {"diag_focus_report", {state, record("report", "FocusReport")}, M::Sync, "null"},
      {"diag_focus_stats", {state}, M::Sync, "FocusStats"},
      // Hotkeys
      {"hotkeys_get", {state}, M::Sync, "HotkeysView"},
      {"hotkeys_set", {handle, state, text("target"), text("accel")}, M::Sync, "HotkeyConfig"},
      {"hotkeys_reset", {handle, state}, M::Sync, "HotkeyConfig"},
      {"hotkeys_check", {handle, text("target"), text("accel")}, M::AsyncPool, "HotkeyCheck"},
      {"hotkeys_suspend", {handle}, M::AsyncPool, "null"},
      {"hotkeys_resume", {handle}, M::AsyncPool, "null"},
      // Clipboard history
      {"clip_list", {state, opt_uint32("limit"), opt_text("kind")}, M::Sync, "list of ClipEntry"},
      {"clip_search", {state, text("query"), opt_uint32("limit"), opt_text("kind")}, M::Sync, "list of ClipEntry"},
      {"clip_copy", {handle, state, int64("id")}, M::Sync, "null"},
      {"clip_paste", {handle, int64("id")}, M::Async, "null"},
      {"clip_pin", {handle, state, int64("id"), boolean("pinned")}, M::Sync, "ClipEntry"},
      {"clip_delete", {handle, state, int64("id")}, M::Sync, "null"},
      {"clip_clear", {handle, state, boolean("keepPinned")}, M::Sync, "u64"},
      {"clip_status", {state}, M::Sync, "ClipStatus"},
      {"clip_set_paused", {handle, boolean("paused"), opt_uint32("minutes")}, M::Sync, "null"},
      {"clip_set_auto_paste", {handle, boolean("enabled")}, M::Sync, "null"},
      {"clip_set_paste_method", {handle, record("method", "PasteMethod")}, M::Sync, "null"},
      {"clip_paste_info", {state}, M::Sync, "PasteInfo"},
      {"clip_uinput_enable", {}, M::Async, "never succeeds"},
      {"clip_uinput_disable", {}, M::Async, "never succeeds"},
      {"clip_accessibility_request", {}, M::Sync, "never succeeds"},
      {"clipboard_write", {handle, text("text"), opt_bool("sensitive")}, M::Sync, "null"},
      // Notes
      {"notes_list", {state}, M::Sync, "list of Note"},
      {"notes_search", {state, text("query")}, M::Sync, "list of Note"},
      {"notes_create", {handle, state, opt_text("title"), text("body")}, M::Sync, "Note"},
      {"notes_update",
       {handle, state, text("id"), opt_text("title"), opt_text("body"), opt_bool("pinned")},
       M::Sync,
       "Note"},
      {"notes_delete", {handle, state, text("id")}, M::Sync, "null"},
      {"notes_restore", {handle, state, text("id")}, M::Sync, "Note"},
      {"note_image", {state, text("hash")}, M::Sync, "text or null"},
      {"note_image_add", {state, text("data")}, M::AsyncPool, "text"},
      {"note_image_paste", {state}, M::AsyncPool, "text or null"},
      // Sync
      {"sync_status", {state}, M::Sync, "SyncStatus"},
      {"sync_enable", {handle, text("passphrase")}, M::AsyncPool, "SyncSetup"},
      {"sync_join", {handle, text("code"), text("secret")}, M::AsyncPool, "null"},
      {"sync_code", {handle}, M::AsyncPool, "text"},
      {"sync_unlock", {handle, text("secret")}, M::AsyncPool, "null"},
      {"sync_check_code", {text("code")}, M::AsyncPool, "null"},
      {"sync_now", {handle}, M::Sync, "null"},
      {"sync_disconnect", {handle, boolean("deleteCloud")}, M::AsyncPool, "null"},
      // Developer tools
      {"ports_scan", {}, M::AsyncPool, "list of PortEntry"},
      {"ports_kill", {uint32("pid"), boolean("force")}, M::Sync, "null"},
      {"ports_is_alive", {uint32("pid")}, M::Sync, "bool"},
      {"ports_open", {handle, uint16("port")}, M::Sync, "null"},
      {"ports_stop_container", {text("id")}, M::Async, "never succeeds"},
      {"runtimes_scan", {handle, boolean("force")}, M::AsyncPool, "list of Runtime"},
      {"runtimes_available", {handle, text("lang")}, M::AsyncPool, "VersionsList"},
      {"runtimes_run", {handle, text("lang"), text("action"), text("version")}, M::AsyncPool, "null"},
      {"runtimes_cancel", {state}, M::Sync, "null"},
      {"runtimes_upgrade", {handle, text("lang"), text("from"), text("to")}, M::AsyncPool, "null"},
      {"runtimes_updates", {handle}, M::AsyncPool, "list of VersionChange"},
      {"runtimes_job", {state}, M::Sync, "RuntimeJob or null"},
      {"runtimes_shell_fix", {handle, text("lang")}, M::AsyncPool, "ShellFix"},
      {"runtimes_shell_apply", {handle, text("lang")}, M::AsyncPool, "ShellApplied"},
      {"runtimes_shell_undo", {handle}, M::AsyncPool, "bool"},
      {"runtimes_pick_folder", {handle}, M::AsyncPool, "text or null"},
      {"runtimes_auto_apply", {handle}, M::AsyncPool, "AutoApply"},
      {"runtimes_set_auto_apply", {handle, boolean("on")}, M::AsyncPool, "ShellApplied"},
      {"runtimes_project_get", {handle, text("dir"), text("lang")}, M::AsyncPool, "ProjectPin"},
      {"runtimes_project_set", {handle, text("dir"), text("lang"), text("version")}, M::AsyncPool, "text"},
      // Tray monitors
      {"ai_usage_get", {state}, M::Sync, "AiUsageView"},
      {"ai_usage_refresh", {handle}, M::AsyncPool, "AiUsageView"},
      {"ai_set_tray", {handle, boolean("enabled")}, M::Sync, "null"},
      {"ai_set_ring", {handle, opt_record("choice", "RingChoice")}, M::Sync, "null"},
      {"ai_set_claude_keychain", {handle, boolean("on")}, M::Sync, "null"},
      {"sysmon_get", {handle}, M::AsyncPool, "SysmonView"},
      {"sysmon_set_tray", {handle, record("shown", "Shown")}, M::AsyncPool, "SysmonView"},
      // Updater
      {"update_status", {handle}, M::Sync, "UpdateInfo"},
      {"update_check", {handle}, M::Async, "UpdateInfo"},
      {"update_install", {handle}, M::Async, "no answer on success"},
      {"update_set_auto", {handle, boolean("enabled")}, M::Sync, "UpdateInfo"},
  };
  return table;
}

// Returns the row itself, which the caller must not delete, or null for an unknown name. The match
// is exact and case-sensitive: "clip_pin" finds the row with four parameters and the result
// ClipEntry, while "Clip_Pin" or an empty name gives null.
const CommandSpec* find_command(std::string_view name) {
  // Iterating by reference matters, since the address of a per-iteration copy would dangle once
  // returned. The scan is linear, and if two rows shared a name the earlier one would win.
  for (const auto& c : command_catalogue())
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace cv::app
