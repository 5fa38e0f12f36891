// The versions tab's seven version commands: the cards, the installable
// versions and the upgrade suggestions read through the runtimes state's
// caches; a version change started as a job, cancelled and followed.
#include "commands/commands.hpp"
#include "cv/runtimes/available.hpp"
#include "cv/runtimes/changes.hpp"
#include "cv/runtimes/state.hpp"
#include "runtimes/runtimes_jobs.hpp"
#include "state.hpp"

namespace cv::app {

namespace {

// Used by the bodies that take App&, which must handle a missing state themselves. Those taking
// AppState& are rejected during decoding instead. The pointer is borrowed from the application.
CommandResult<AppState*> runtimes_state_of(App& app) {
  if (AppState* state = app.state()) return state;
  return fail_with(ErrorCode::internal, "the application state is not ready");
}

// Success here says only that start_job returned no error; it carries nothing about how the job
// ends.
CommandResult<> started(const runtimes::Result<>& r) {
  if (!r) return cv::unexpected(runtimes_error_to_ipc(r.error()));
  return {};
}

}  // namespace

namespace commands {

CommandResult<std::vector<records::Runtime>> runtimes_scan(App& app, bool force) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  // This is the one place here where the page's `force` reaches runtimes_system; the other
  // commands pass false.
  return runtimes::list_runtimes(*runtimes::runtimes_system(*(*state)->runtimes_state, force));
}

CommandResult<records::VersionsList> runtimes_available(App& app, std::string lang) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  auto list = runtimes::available_versions_cached(*(*state)->runtimes_state, lang);
  if (!list) return cv::unexpected(runtimes_error_to_ipc(std::move(list.error())));
  return std::move(*list);
}

// Goes through the cards in order and gathers suggestions from one of two sources per card: the
// card's own cached updates if there are any to read, otherwise a comparison of the system with
// the available versions. The answer may be an empty list.
CommandResult<std::vector<records::VersionChange>> runtimes_updates(App& app) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  runtimes::RuntimesState& rs = *(*state)->runtimes_state;
  const auto system = runtimes::runtimes_system(rs, false);
  std::vector<records::VersionChange> changes;
  const auto add = [&](const std::string& lang, const std::vector<runtimes::UpdateSuggestion>& suggestions) {
    for (const auto& s : suggestions) changes.push_back({lang, s.from, s.from_version, s.to, s.to_version});
  };
  for (const auto& card : runtimes::list_runtimes(*system)) {
    // Without a manager or an installed version the card is skipped before either cache is asked.
    if (!card.manager || card.installed.empty()) continue;
    // The test is for presence, not content: a result that is present but empty still ends this
    // card's turn, and the version listing is not consulted.
    if (auto own = runtimes::updates_cached(rs, card.id)) {
      add(card.id, *own);
      continue;
    }
    if (card.free_input) continue;
    // A language whose listing fails contributes nothing.
    if (auto listed = runtimes::available_versions_cached(rs, card.id))
      add(card.id, runtimes::updates_from_available(*system, card.id, listed->versions));
  }
  return changes;
}

CommandResult<> runtimes_run(App& app, std::string lang, std::string action, std::string version) {
  // Parsed before the state is fetched, so an unknown action is answered as invalid even while the
  // state is not ready.
  const auto parsed = runtimes::parse_job_action(action);
  if (!parsed) return fail_with(ErrorCode::invalid, "unknown action " + action);
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  const auto& rs = (*state)->runtimes_state;
  // Built while `lang` and `version` still hold their text; both are moved into start_job below,
  // so this order must stay.
  auto command = runtimes::runtimes_system(*rs, false)->command(lang, *parsed, version);
  if (!command) return cv::unexpected(runtimes_error_to_ipc(std::move(command.error())));
  std::vector<runtimes::ToolCommand> commands;
  commands.push_back(std::move(*command));
  // The job gets the action's name as spelled by job_action_name, not the page's text. The nullopt
  // stands where runtimes_upgrade passes the version it starts from.
  return started(start_job(app, rs, (*state)->runtimes_jobs, std::move(lang), std::string(runtimes::job_action_name(*parsed)),
                           std::move(version), std::nullopt, std::move(commands)));
}

CommandResult<> runtimes_upgrade(App& app, std::string lang, std::string from, std::string to) {
  auto state = runtimes_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  const auto& rs = (*state)->runtimes_state;
  // An upgrade may need several commands, all built before the job starts; if building fails, no
  // job is started.
  auto commands = runtimes::upgrade_commands(*runtimes::runtimes_system(*rs, false), lang, from, to);
  if (!commands) return cv::unexpected(runtimes_error_to_ipc(std::move(commands.error())));
  return started(start_job(app, rs, (*state)->runtimes_jobs, std::move(lang), "upgrade", std::move(to),
                           std::move(from), std::move(*commands)));
}

// Reports success whether or not a job was there to cancel.
CommandResult<> runtimes_cancel(AppState& state) {
  runtimes::cancel_job(*state.runtimes_state->job_control);
  return {};
}

// The optional is part of a successful answer, so having no job to show is not an error.
CommandResult<std::optional<records::RuntimeJob>> runtimes_job(AppState& state) {
  return runtimes::job_snapshot(*state.runtimes_state);
}

}  // namespace commands

// These names must match the catalogue exactly, or add throws.
void register_runtimes_commands(Dispatcher& d) {
  d.add("runtimes_scan", &commands::runtimes_scan);
  d.add("runtimes_available", &commands::runtimes_available);
  d.add("runtimes_updates", &commands::runtimes_updates);
  d.add("runtimes_run", &commands::runtimes_run);
  d.add("runtimes_upgrade", &commands::runtimes_upgrade);
  d.add("runtimes_cancel", &commands::runtimes_cancel);
  d.add("runtimes_job", &commands::runtimes_job);
}

}  // namespace cv::app
