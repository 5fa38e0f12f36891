// The versions tab's commands: the cards, the installable versions and the
// upgrade suggestions read through the runtimes state's caches; a version
// change started as a job, cancelled and followed; the user PATH repair, the
// prompt hook for open terminals and the project pins.
#include "runtimes/commands.hpp"
#include "cv/file_io.hpp"
#include "cv/json/codec.hpp"
#include "cv/log.hpp"
#include "cv/runtimes/available.hpp"
#include "cv/runtimes/changes.hpp"
#include "cv/runtimes/paths.hpp"
#include "cv/runtimes/shell_hook.hpp"
#include "cv/runtimes/state.hpp"
#include "cv/runtimes/user_path.hpp"
#include "cv/utf8.hpp"
#include "kernel/state.hpp"
#include "runtimes/module.hpp"
#include "runtimes/runtimes_jobs.hpp"

namespace cv::app {

namespace {

// Serves the versions tab from one shared RuntimesModuleState: most commands take the detected
// system from it, ask the runtimes library for an answer or a change, and turn a library error
// into a command error. Reads reuse the held detection unless a scan is forced, while a change to
// the shell's set-up ends with a rescan so that later reads see it. Installs and upgrades only
// build their tool commands here; start_job runs them on the job thread, and the page follows the
// job record. An App without the state gives an internal error rather than a null pointer.
CommandResult<RuntimesModuleState*> runtimes_state_of(App& app) {
  if (RuntimesModuleState* state = app.state_of<RuntimesModuleState>()) return state;
  return fail_with(ErrorCode::internal, "the application state is not ready");
}

// Success says only that the job thread was started; how the tool commands end comes later, in the
// job record.
CommandResult<> started(const runtimes::Result<>& r) {
  if (!r) return cv::unexpected(runtimes_error_to_ipc(r.error()));
  return {};
}

constexpr std::string_view kTarget = "corvantis_lib::commands::runtimes";
// The most of a pin file a page is shown, in characters.
constexpr std::size_t kPinShownChars = 2000;

// Whole seconds of the wall clock, "0" before 1970: the stamp of backups.
std::string backup_stamp(const App& app) { return std::to_string(std::max<std::int64_t>(wall_time_ms(app), 0) / 1000); }

// Passing false accepts the detection the state already holds. The shared pointer keeps that
// snapshot alive for the whole command, even if a rescan replaces it meanwhile.
std::shared_ptr<const runtimes::System> current_system(RuntimesModuleState& state) {
  return runtimes::runtimes_system(*state.library, false);
}

// The store is opened for the given system because its place depends on that system's home folder
// and variables. Services that have no opener give an internal error.
CommandResult<std::unique_ptr<platform::UserPathStore>> user_path_of(RuntimesModuleState& state,
                                                                     const runtimes::System& system) {
  const auto& open = state.library->services.user_path;
  if (!open) return fail_with(ErrorCode::internal, "no user PATH store on this desktop");
  return open(system);
}

// No path stays no path, so an optional backup can go straight into an answer.
std::optional<std::string> shown_path(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return runtimes::display_path(*path);
}

// The first `n` characters of UTF-8 text.
std::string first_chars(std::string text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only first bytes are counted and the cut
    // never falls inside a character. With n = 2, "aéb" (four bytes) counts at bytes 0 and 1,
    // skips byte 2 and is cut at byte 3, which leaves "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == n) {
      text.resize(i);
      break;
    }
  }
  return text;
}

}  // namespace

namespace commands {

CommandResult<std::vector<records::Runtime>> runtimes_scan(App& app, bool force) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  // With force the page asks for a new detection; without it the held one will do.
  const auto system = runtimes::runtimes_system(*(*state)->library, force);
  auto cards = runtimes::list_runtimes(*system);
  const auto added = runtimes::read_added_list(runtimes::path_backup_dir(system->home()));
  for (auto& card : cards) {
    // The added list can only concern a language that has a manager, and with an empty list there
    // is nothing to match, so path_added keeps its default.
    if (!card.manager || added.empty()) continue;
    const auto dirs = runtimes::path_dirs_for(*system, card.id);
    if (!dirs) continue;
    // One recorded folder is enough to set the mark. Folders are compared with same_dir rather
    // than as plain strings.
    card.path_added = std::any_of(dirs->begin(), dirs->end(), [&](const std::string& dir) {
      return std::any_of(added.begin(), added.end(), [&](const std::string& a) { return runtimes::same_dir(a, dir); });
    });
  }
  return cards;
}

CommandResult<records::VersionsList> runtimes_available(App& app, std::string lang) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  // The listing goes through the state's cache, which the job thread clears after each version
  // change.
  auto list = runtimes::available_versions_cached(*(*state)->library, lang);
  if (!list) return cv::unexpected(runtimes_error_to_ipc(std::move(list.error())));
  return std::move(*list);
}

CommandResult<std::vector<records::VersionChange>> runtimes_updates(App& app) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  runtimes::RuntimesState& rs = *(*state)->library;
  const auto system = runtimes::runtimes_system(rs, false);
  std::vector<records::VersionChange> changes;
  const auto add = [&](const std::string& lang, const std::vector<runtimes::UpdateSuggestion>& suggestions) {
    for (const auto& s : suggestions) changes.push_back({lang, s.from, s.from_version, s.to, s.to_version});
  };
  for (const auto& card : runtimes::list_runtimes(*system)) {
    // An update needs a manager to carry it out and an installed version to start from.
    if (!card.manager || card.installed.empty()) continue;
    // Suggestions held for the language itself come first; without them the installed versions are
    // compared with the available list below.
    if (auto own = runtimes::updates_cached(rs, card.id)) {
      add(card.id, *own);
      continue;
    }
    // Such a card is left out of the comparison with the available list.
    if (card.free_input) continue;
    // A language whose listing fails contributes nothing.
    if (auto listed = runtimes::available_versions_cached(rs, card.id))
      add(card.id, runtimes::updates_from_available(*system, card.id, listed->versions));
  }
  return changes;
}

CommandResult<> runtimes_run(App& app, std::string lang, std::string action, std::string version) {
  // Parsed before anything else, so an unknown action is answered as invalid even when the state
  // is not ready.
  const auto parsed = runtimes::parse_job_action(action);
  if (!parsed) return fail_with(ErrorCode::invalid, "unknown action " + action);
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  const auto& rs = (*state)->library;
  // The command is built before start_job touches the job record, so a refusal here leaves the
  // record of the previous job as it was.
  auto command = runtimes::runtimes_system(*rs, false)->command(lang, *parsed, version);
  if (!command) return cv::unexpected(runtimes_error_to_ipc(std::move(command.error())));
  std::vector<runtimes::ToolCommand> commands;
  commands.push_back(std::move(*command));
  // There is no "from" version: only an upgrade has one. start_job refuses while another job is
  // running.
  return started(start_job(app, rs, (*state)->jobs, std::move(lang), std::string(runtimes::job_action_name(*parsed)),
                           std::move(version), std::nullopt, std::move(commands)));
}

CommandResult<> runtimes_upgrade(App& app, std::string lang, std::string from, std::string to) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  const auto& rs = (*state)->library;
  // An upgrade may take several tool commands. The job thread runs them in order and stops at the
  // first that fails.
  auto commands = runtimes::upgrade_commands(*runtimes::runtimes_system(*rs, false), lang, from, to);
  if (!commands) return cv::unexpected(runtimes_error_to_ipc(std::move(commands.error())));
  // The target goes into the record as its version and the old one as its "from": an upgrade from
  // 20 to 22 is recorded with version 22 and from 20.
  return started(start_job(app, rs, (*state)->jobs, std::move(lang), "upgrade", std::move(to), std::move(from),
                           std::move(*commands)));
}

CommandResult<> runtimes_available_cancel(RuntimesModuleState& state, std::string lang) {
  runtimes::cancel_listing(*state.library, lang);
  return {};
}

// The answer does not tell how the job ended. The job thread finishes the record itself, marks it
// cancelled when the command reports so, and then sends the events.
CommandResult<> runtimes_cancel(RuntimesModuleState& state) {
  runtimes::cancel_job(*state.library->job_control);
  return {};
}

// A finished job stays in the record until the next one starts, so a page opened late or one that
// missed an event can still read the outcome.
CommandResult<std::optional<records::RuntimeJob>> runtimes_job(RuntimesModuleState& state) {
  return runtimes::job_snapshot(*state.library);
}

// Shows what a fix would add, without applying it: the folders already recorded and this
// language's folders go through plan_user_path, and the planned text is split into one line per
// folder.
CommandResult<records::ShellFix> runtimes_shell_fix(App& app, std::string lang) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  const auto system = current_system(**state);
  auto dirs = runtimes::path_dirs_for(*system, lang);
  if (!dirs) return cv::unexpected(runtimes_error_to_ipc(std::move(dirs.error())));
  const auto current = runtimes::read_added_list(runtimes::path_backup_dir(system->home()));
  std::string listed;
  for (const auto& folder : current) {
    // The separator goes only between folders, so an empty record gives an empty text.
    if (!listed.empty()) listed += runtimes::kPathListSeparator;
    listed += folder;
  }
  const auto store = user_path_of(**state, *system);
  if (!store) return cv::unexpected(store.error());
  records::ShellFix fix{"path", (*store)->display_name(), {}, current, runtimes::added_among(current, *dirs)};
  const runtimes::PathPlan plan = runtimes::plan_user_path(listed, *dirs);
  // A view into plan.text, so plan has to outlive the loop.
  std::string_view planned = plan.text;
  // The last piece has no separator after it: find gives npos, substr takes the rest and the loop
  // ends. Empty pieces are dropped, so a, two separators and b give the two lines a and b.
  while (true) {
    const std::size_t sep = planned.find(runtimes::kPathListSeparator);
    if (const auto piece = planned.substr(0, sep); !piece.empty()) fix.lines.emplace_back(piece);
    if (sep == std::string_view::npos) break;
    planned.remove_prefix(sep + 1);
  }
  return fix;
}

// Writes the folders to the user PATH record first, then to the shell's start-up file if the shell
// is supported, and finally rescans to see whether a new terminal really picks the version up.
CommandResult<records::ShellApplied> runtimes_shell_apply(App& app, std::string lang) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  const auto system = current_system(**state);
  auto dirs = runtimes::path_dirs_for(*system, lang);
  if (!dirs) return cv::unexpected(runtimes_error_to_ipc(std::move(dirs.error())));
  const auto store = user_path_of(**state, *system);
  if (!store) return cv::unexpected(store.error());
  // One stamp serves both backups, so those of a single fix can be matched.
  const std::string stamp = backup_stamp(app);
  auto backup = runtimes::apply_user_path(**store, system->home(), *dirs, stamp);
  if (!backup) return cv::unexpected(runtimes_error_to_ipc(std::move(backup.error())));
  log::info(kTarget, "added folders to the user PATH", {{"lang", lang}, {"dirs", json::to_json(*dirs)}});
  // The record reaches sessions after the next login; the start-up file reaches the next terminal.
  records::ShellApplied applied{(*store)->display_name(), shown_path(*backup), true};
  // With an unsupported shell the answer stays as set above: the record's name and a change that
  // waits for the next login.
  if (runtimes::check_shell_supported(*system)) {
    const auto rc = runtimes::rc_file_path(*system);
    auto rc_backup = runtimes::add_rc_lines(rc, runtimes::path_rc_lines(*system, *dirs), stamp);
    if (!rc_backup) return cv::unexpected(runtimes_error_to_ipc(std::move(rc_backup.error())));
    // The start-up file's backup is shown when one was made, otherwise the record's. The last
    // value, false, says that no new login is needed.
    applied = records::ShellApplied{runtimes::display_path(rc),
                                    *rc_backup ? shown_path(*rc_backup) : shown_path(*backup), false};
  }
  // The check: what a new terminal runs now, read from a new terminal.
  const auto after = runtimes::rescan_runtimes(*(*state)->library);
  if (const auto* language = runtimes::find_language(lang)) {
    const auto card = runtimes::runtime_card(*after, *language);
    // The page is told which program still runs only when the rescan finds the new folder shadowed
    // or not loaded. While the change waits for a login this would be no surprise, so it is left
    // out.
    if (card && card->issue && (card->issue->kind == "shadowed" || card->issue->kind == "not_loaded") && card->active &&
        !applied.next_login)
      applied.still_runs = card->active->path;
  }
  return applied;
}

// Takes the lines out of the start-up file before the record is undone, because those lines are
// built from the folders the record still lists.
CommandResult<bool> runtimes_shell_undo(App& app, std::string lang) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  const auto system = current_system(**state);
  auto dirs = runtimes::path_dirs_for(*system, lang);
  if (!dirs) return cv::unexpected(runtimes_error_to_ipc(std::move(dirs.error())));
  const auto store = user_path_of(**state, *system);
  if (!store) return cv::unexpected(store.error());
  const std::string stamp = backup_stamp(app);
  // Only this language's folders: another language's fix stays.
  const auto added = runtimes::added_among(runtimes::read_added_list(runtimes::path_backup_dir(system->home())), *dirs);
  // Without a recorded folder of this language the start-up file is left alone.
  if (runtimes::check_shell_supported(*system) && !added.empty()) {
    auto lines = runtimes::path_rc_lines(*system, added);
    // Lines in the earlier form go as well, in the same edit, so a fix written that way can also
    // be undone.
    for (auto& line : runtimes::earlier_path_rc_lines(*system, added)) lines.push_back(std::move(line));
    auto removed = runtimes::remove_rc_line(runtimes::rc_file_path(*system), lines, stamp);
    if (!removed) return cv::unexpected(runtimes_error_to_ipc(std::move(removed.error())));
  }
  auto undone = runtimes::undo_user_path(**store, system->home(), stamp, *dirs);
  if (!undone) return cv::unexpected(runtimes_error_to_ipc(std::move(undone.error())));
  (void)runtimes::rescan_runtimes(*(*state)->library);
  return *undone;
}

CommandResult<records::AutoApply> runtimes_auto_apply(App& app) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  const auto system = current_system(**state);
  std::optional<std::string> unsupported;
  // The shell is named only when the hook does not support it; an empty value means that it does.
  if (!runtimes::check_shell_supported(*system)) unsupported = system->shell();
  return records::AutoApply{
      runtimes::auto_apply_status(*system), runtimes::display_path(runtimes::rc_file_path(*system)),
      runtimes::hook_source_line(*system), runtimes::display_path(runtimes::hook_script_path(*system)), unsupported};
}

CommandResult<records::ShellApplied> runtimes_set_auto_apply(App& app, bool on) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  const auto system = current_system(**state);
  // The answer names the start-up file whether the hook goes in or out, with a backup only if one
  // was made.
  auto backup = runtimes::set_auto_apply(*system, on, backup_stamp(app));
  if (!backup) return cv::unexpected(runtimes_error_to_ipc(std::move(backup.error())));
  log::info(kTarget, "prompt hook for open terminals", {{"on", on}});
  (void)runtimes::rescan_runtimes(*(*state)->library);
  return records::ShellApplied{runtimes::display_path(runtimes::rc_file_path(*system)), shown_path(*backup), false};
}

CommandResult<std::optional<std::string>> runtimes_pick_folder(App& app) {
  shell::FolderPicker* picker = app.shell().folder_picker();
  // A desktop without a picker answers like a closed dialog: no folder and no error.
  if (!picker) return std::nullopt;
  auto picked = picker->pick_folder();
  // A picker that fails has chosen nothing.
  if (!picked) return std::nullopt;
  return shown_path(*picked);
}

// The pin's path is answered even when the file is missing, so the page can say where a pin would
// go.
CommandResult<records::ProjectPin> runtimes_project_get(App& app, std::string dir, std::string lang) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  auto name = runtimes::project_file_in(*current_system(**state), dir, lang);
  if (!name) return cv::unexpected(runtimes_error_to_ipc(std::move(name.error())));
  const std::filesystem::path pin = std::filesystem::path(dir) / *name;
  records::ProjectPin answer{runtimes::display_path(pin), std::nullopt};
  // The content stays empty when the file cannot be read or is not valid UTF-8. Validity is
  // checked first because first_chars finds character borders by their bytes.
  if (auto text = read_whole_file(pin); text && utf8::is_valid(*text))
    answer.content = first_chars(std::move(*text), kPinShownChars);
  return answer;
}

CommandResult<std::string> runtimes_project_set(App& app, std::string dir, std::string lang, std::string version) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  // The library answers the path of the pin file, which goes to the log and the page in the same
  // displayed form.
  auto pin = runtimes::project_set(*current_system(**state), dir, lang, version);
  if (!pin) return cv::unexpected(runtimes_error_to_ipc(std::move(pin.error())));
  const std::string shown = runtimes::display_path(*pin);
  log::info(kTarget, "pinned a project version", {{"file", shown}, {"version", version}});
  return shown;
}

}  // namespace commands

// The signatures have to agree with the rows of runtimes_catalogue, which state the arguments and
// the answer under the same names.
void RuntimesModule::register_commands(Dispatcher& d) {
  d.add("runtimes_scan", &commands::runtimes_scan);
  d.add("runtimes_available", &commands::runtimes_available);
  d.add("runtimes_available_cancel", &commands::runtimes_available_cancel);
  d.add("runtimes_updates", &commands::runtimes_updates);
  d.add("runtimes_run", &commands::runtimes_run);
  d.add("runtimes_upgrade", &commands::runtimes_upgrade);
  d.add("runtimes_cancel", &commands::runtimes_cancel);
  d.add("runtimes_job", &commands::runtimes_job);
  d.add("runtimes_shell_fix", &commands::runtimes_shell_fix);
  d.add("runtimes_shell_apply", &commands::runtimes_shell_apply);
  d.add("runtimes_shell_undo", &commands::runtimes_shell_undo);
  d.add("runtimes_auto_apply", &commands::runtimes_auto_apply);
  d.add("runtimes_set_auto_apply", &commands::runtimes_set_auto_apply);
  d.add("runtimes_pick_folder", &commands::runtimes_pick_folder);
  d.add("runtimes_project_get", &commands::runtimes_project_get);
  d.add("runtimes_project_set", &commands::runtimes_project_set);
}

}  // namespace cv::app
