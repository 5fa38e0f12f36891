// The command bodies, by area. Each area registers its own bodies from its
// own file; register_commands calls them all.
#pragma once

#include "cv/records/ai_usage.hpp"
#include "cv/records/app.hpp"
#include "cv/records/clipboard.hpp"
#include "cv/records/hotkeys.hpp"
#include "cv/records/ports.hpp"
#include "cv/records/runtimes.hpp"
#include "cv/records/sysmon.hpp"
#include "cv/records/windows.hpp"
#include "cv/rt/task.hpp"
#include "dispatch/command_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/app.hpp"

namespace cv::app {

namespace commands {

// Application (commands/app.cpp)
CommandResult<records::AppInfo> app_info(App& app, AppState& state);
CommandResult<records::LanguageInfo> app_get_language(AppState& state);
CommandResult<records::LanguageInfo> app_set_language(App& app, AppState& state, records::LangPref language);
CommandResult<bool> app_autostart_get(App& app);
CommandResult<bool> app_autostart_set(App& app, bool enabled);
CommandResult<records::OnboardingInfo> app_onboarding(AppState& state);
CommandResult<> app_onboarding_finish(AppState& state);
CommandResult<> app_show(App& app, std::string target);
CommandResult<> app_quit(App& app);
CommandResult<> diag_focus_report(AppState& state, records::FocusReport report);
CommandResult<records::FocusStats> diag_focus_stats(AppState& state);

// Clipboard (commands/clipboard.cpp)
CommandResult<std::vector<records::ClipEntry>> clip_list(AppState& state, std::optional<std::uint32_t> limit,
                                                         std::optional<std::string> kind);
CommandResult<std::vector<records::ClipEntry>> clip_search(AppState& state, std::string query,
                                                           std::optional<std::uint32_t> limit,
                                                           std::optional<std::string> kind);
CommandResult<> clip_copy(App& app, AppState& state, std::int64_t id);
rt::Task<CommandResult<>> clip_paste(App& app, std::int64_t id);
CommandResult<records::ClipEntry> clip_pin(App& app, AppState& state, std::int64_t id, bool pinned);
CommandResult<> clip_delete(App& app, AppState& state, std::int64_t id);
CommandResult<std::uint64_t> clip_clear(App& app, AppState& state, bool keep_pinned);
CommandResult<records::ClipStatus> clip_status(AppState& state);
CommandResult<> clip_set_paused(App& app, bool paused, std::optional<std::uint32_t> minutes);
CommandResult<> clip_set_auto_paste(App& app, bool enabled);
CommandResult<> clip_set_paste_method(App& app, records::PasteMethod method);
CommandResult<records::PasteInfo> clip_paste_info(AppState& state);
CommandResult<> clipboard_write(App& app, std::string text, std::optional<bool> sensitive);
// What this platform does not offer.
CommandResult<> clip_accessibility_request();
rt::Task<CommandResult<>> clip_uinput_enable();
rt::Task<CommandResult<>> clip_uinput_disable();

// Hotkeys (commands/hotkeys.cpp)
CommandResult<records::HotkeysView> hotkeys_get(AppState& state);
CommandResult<records::HotkeyConfig> hotkeys_set(App& app, AppState& state, std::string target, std::string accel);
CommandResult<records::HotkeyConfig> hotkeys_reset(App& app, AppState& state);
CommandResult<records::HotkeyCheck> hotkeys_check(App& app, std::string target, std::string accel);
CommandResult<> hotkeys_suspend(App& app);
CommandResult<> hotkeys_resume(App& app);

// Ports (commands/ports.cpp)
CommandResult<std::vector<records::PortEntry>> ports_scan();
CommandResult<> ports_kill(std::uint32_t pid, bool force);
CommandResult<bool> ports_is_alive(std::uint32_t pid);
CommandResult<> ports_open(App& app, std::uint16_t port);
rt::Task<CommandResult<>> ports_stop_container(std::string id);

// AI usage (commands/ai.cpp)
CommandResult<records::AiUsageView> ai_usage_get(AppState& state);
CommandResult<records::AiUsageView> ai_usage_refresh(App& app);
CommandResult<> ai_set_tray(App& app, bool enabled);
CommandResult<> ai_set_ring(App& app, std::optional<records::RingChoice> choice);
CommandResult<> ai_set_claude_keychain(App& app, bool on);

// System monitor (commands/sysmon.cpp)
CommandResult<records::SysmonView> sysmon_get(App& app);
CommandResult<records::SysmonView> sysmon_set_tray(App& app, records::Shown shown);
// Runtimes versions (commands/runtimes.cpp)
CommandResult<std::vector<records::Runtime>> runtimes_scan(App& app, bool force);
CommandResult<records::VersionsList> runtimes_available(App& app, std::string lang);
CommandResult<std::vector<records::VersionChange>> runtimes_updates(App& app);
CommandResult<> runtimes_run(App& app, std::string lang, std::string action, std::string version);
CommandResult<> runtimes_upgrade(App& app, std::string lang, std::string from, std::string to);
CommandResult<> runtimes_cancel(AppState& state);
CommandResult<std::optional<records::RuntimeJob>> runtimes_job(AppState& state);
CommandResult<records::ShellFix> runtimes_shell_fix(App& app, std::string lang);
CommandResult<records::ShellApplied> runtimes_shell_apply(App& app, std::string lang);
CommandResult<bool> runtimes_shell_undo(App& app);
CommandResult<records::AutoApply> runtimes_auto_apply(App& app);
CommandResult<records::ShellApplied> runtimes_set_auto_apply(App& app, bool on);
CommandResult<std::optional<std::string>> runtimes_pick_folder(App& app);
CommandResult<records::ProjectPin> runtimes_project_get(App& app, std::string dir, std::string lang);
CommandResult<std::string> runtimes_project_set(App& app, std::string dir, std::string lang, std::string version);

}  // namespace commands

// The one way the hotkey commands make a configuration current: registered,
// stored, then the state's; after a failure the previous one is registered
// again and stays in force.
CommandResult<records::HotkeyConfig> apply_hotkeys(App& app, AppState& state, const records::HotkeyConfig& next);

// One per area, each in the area's own file: registers the area's bodies
// that exist.
void register_app_commands(Dispatcher& dispatcher);
void register_clipboard_commands(Dispatcher& dispatcher);
void register_hotkeys_commands(Dispatcher& dispatcher);
void register_notes_commands(Dispatcher& dispatcher);
void register_ports_commands(Dispatcher& dispatcher);
void register_update_commands(Dispatcher& dispatcher);
void register_sync_commands(Dispatcher& dispatcher);

// Why an entry goes back on the clipboard.
enum class EntryUse {
  Copy,           // clip_copy: the entry becomes the newest and pages hear of it
  PasteWithKeys,  // clip_paste: as Copy, and a text goes where the paste keys read it
  OfferAgain,     // the program that copied it went away: the history stays as it is
};

// The body of clip_copy, shared with clip_paste and the capture: puts the
// entry back on the clipboard, inside the own-write window (but for
// OfferAgain), and answers whether it is a picture or a file list (pasted
// with Ctrl+V) rather than a text.
CommandResult<bool> copy_entry(App& app, AppState& state, std::int64_t id, EntryUse use = EntryUse::Copy);
void register_ai_usage_commands(Dispatcher& dispatcher);
void register_sysmon_commands(Dispatcher& dispatcher);
void register_runtimes_commands(Dispatcher& dispatcher);

// Registers every command whose body exists.
void register_commands(Dispatcher& dispatcher);

}  // namespace cv::app
