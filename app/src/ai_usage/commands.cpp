// The five AI-usage commands: the view, a refresh on request, and the three
// settings (the ring tray, what it tracks, Claude's login from the keychain).
// A setting is stored first; a failed store changes nothing and sends nothing.
#include <algorithm>

#include "ai_usage/ai_usage.hpp"
#include "ai_usage/ai_usage_tray.hpp"
#include "ai_usage/commands.hpp"
#include "ai_usage/events.hpp"
#include "ai_usage/module.hpp"
#include "cv/core/settings.hpp"
#include "cv/log.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/state.hpp"

namespace cv::app {

namespace {

// Turns a missing state into an internal error, so a caller that has checked the result can
// dereference `**ai` without a null test of its own.
CommandResult<AiUsageState*> ai_state_of(App& app) {
  if (AiUsageState* ai = app.state_of<AiUsageState>()) return ai;
  return fail_with(ErrorCode::internal, "the application state is not ready");
}

// The guard lives until this returns, so the database lock is already released when the caller
// goes on to change the view and the tray. A failed lock and a failed write both come back as
// errors the command can return unchanged.
template <class T>
CommandResult<> store(AiUsageState& ai, std::string_view key, const T& value) {
  auto guard = core::lock_connection(ai.shared().db);
  if (!guard) return cv::unexpected(core_error_to_ipc(guard.error()));
  if (auto stored = core::set_setting(guard->connection(), key, value); !stored)
    return cv::unexpected(core_error_to_ipc(stored.error()));
  return {};
}

// The tray follows the change and the pages hear of it.
void publish(App& app, std::uint64_t version, AiUsageView view) {
  // Encoded before the view is moved into the tray update; the other way round the pages would be
  // sent a moved-from view.
  const auto payload = encode(events::ai_usage, view);
  update_ai_usage_tray(app, version, std::move(view));
  (void)send(app.shell(), payload);
}

}  // namespace

namespace commands {

CommandResult<AiUsageView> ai_usage_get(AiUsageState& ai) { return usage_snapshot(ai); }

CommandResult<AiUsageView> ai_usage_refresh(App& app) {
  auto ai = ai_state_of(app);
  if (!ai) return cv::unexpected(std::move(ai.error()));
  refresh_ai_usage(app, true);
  // Read after the refresh call has returned, so the caller gets the view as it stands then,
  // whether or not that call changed it.
  return usage_snapshot(**ai);
}

CommandResult<> ai_set_tray(App& app, bool enabled) {
  auto ai = ai_state_of(app);
  if (!ai) return cv::unexpected(std::move(ai.error()));
  if (auto stored = store(**ai, "ai.tray", enabled); !stored) return stored;
  // The version and the view come from the same change, and publish hands both on together.
  auto [version, view] = change_ai_usage_view(**ai, [&](AiUsageView& v) { v.tray_enabled = enabled; });
  publish(app, version, std::move(view));
  return {};
}

CommandResult<> ai_set_ring(App& app, std::optional<RingChoice> choice) {
  auto ai = ai_state_of(app);
  if (!ai) return cv::unexpected(std::move(ai.error()));
  if (auto stored = store(**ai, "ai.ring", choice); !stored) return stored;
  // The ring is resolved from the providers inside the change itself, so the headline, what the
  // ring shows and the choice are replaced together and belong to the same providers.
  auto [version, view] = change_ai_usage_view(**ai, [&](AiUsageView& v) {
    auto ring = resolve_ring(v.providers, choice);
    v.headline = ring.headline;
    v.ring_shows = std::move(ring.shows);
    v.ring = choice;
  });
  publish(app, version, std::move(view));
  return {};
}

CommandResult<> ai_set_claude_keychain(App& app, bool on) {
  auto ai = ai_state_of(app);
  if (!ai) return cv::unexpected(std::move(ai.error()));
  if (auto stored = store(**ai, "ai.claudeKeychain", on); !stored) return stored;
  (void)change_ai_usage_view(**ai, [&](AiUsageView& v) {
    v.claude_keychain = on;
    // Switching off drops Claude's entries from the view at once; switching on adds none here,
    // they can only come from a later refresh.
    if (!on) std::erase_if(v.providers, [](const ProviderUsage& p) { return p.provider == "claude"; });
  });
  log::info(kAiUsageTarget, "Claude login from the Keychain", {{"on", on}});
  // Its forced refresh sends the new view.
  wake_ai_usage_thread(**ai);
  return {};
}

}  // namespace commands

// The names match the rows of ai_usage_catalogue; rename a command in both places.
void AiUsageModule::register_commands(Dispatcher& d) {
  d.add("ai_usage_get", &commands::ai_usage_get);
  d.add("ai_usage_refresh", &commands::ai_usage_refresh);
  d.add("ai_set_tray", &commands::ai_set_tray);
  d.add("ai_set_ring", &commands::ai_set_ring);
  d.add("ai_set_claude_keychain", &commands::ai_set_claude_keychain);
}

}  // namespace cv::app
