/*
 * Carries an update from check to restart: a check asks the updater service for a release and
 * keeps it in the pending slot, and an install takes it from there, installs it and restarts.
 * Commands and the background thread meet in one UpdateState, whose guarded status also keeps a
 * second check or install from starting. A status change is made under the mutex; with it
 * released, the tray menu is rebuilt if needed and the pages are told. At exit the stop is
 * requested before the thread is joined.
 */
#include "updater/updater.hpp"

#include <condition_variable>
#include <mutex>

#include "config/release.hpp"
#include "cv/core/settings.hpp"
#include "cv/log.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/logging.hpp"
#include "kernel/state.hpp"
#include "tray/tray.hpp"
#include "updater/events.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::updater";

using records::UpdateStatus;

UpdateState& update_state_of(App& app) { return app.module_state<UpdateState>(); }

bool is_available(const UpdateStatus& s) { return std::holds_alternative<UpdateStatus::Available>(s.state); }
bool is_busy(const UpdateStatus& s) {
  return std::holds_alternative<UpdateStatus::Checking>(s.state) ||
         std::holds_alternative<UpdateStatus::Downloading>(s.state) ||
         std::holds_alternative<UpdateStatus::Installing>(s.state);
}

// What follows a change of the status once its mutex is released.
void after_change(App& app, bool was_available, bool now_available) {
  // The menu is rebuilt just when "available" begins or ends, so the progress steps of a download
  // send events without touching the tray. update_info reads the status again, which is why this
  // runs outside the hold.
  if (was_available != now_available) rebuild_tray_menu(app);
  (void)send(app.shell(), events::update_status, update_info(app));
}

// The status becomes `next` unless the updater is busy, tested and set in
// one hold of the mutex: of two that race, one goes ahead and the other acts
// as busy.
bool begin_unless_busy(App& app, UpdateStatus next) {
  bool was_available = false;
  const bool began = update_state_of(app).status.with([&](UpdateStatus& s) {
    if (is_busy(s)) return false;
    was_available = is_available(s);
    s = std::move(next);
    return true;
  });
  // The `false` relies on `next` being a busy status, as the Checking passed by check_for_update
  // is.
  if (began) after_change(app, was_available, false);
  return began;
}

std::int64_t now_ms(App& app) { return std::max<std::int64_t>(wall_time_ms(app), 0); }

UpdateStatus::Available available_status(const updater::Release& release) {
  UpdateStatus::Available a{release.version, release.notes, std::nullopt, {}};
  // The translated notes are optional: an entry that is missing or not a string is skipped, and
  // the release is still offered.
  if (auto vi = release.manifest.find("notes_vi"); vi != release.manifest.end() && vi->is_string())
    a.notes_vi = vi->get<std::string>();
  if (auto i18n = release.manifest.find("notes_i18n"); i18n != release.manifest.end() && i18n->is_object()) {
    for (const auto& [language, text] : i18n->items())
      if (text.is_string()) a.notes_i18n[language] = text.get<std::string>();
  }
  return a;
}

}  // namespace

std::string no_restart(const std::filesystem::path& program) { return "this process cannot start " + program.string(); }

bool load_update_settings(core::Connection& connection) {
  auto stored = core::get_setting<bool>(connection, "update.auto_check");
  // The order matters: the outer result is tested before the optional in it, and that before the
  // value. Only a stored false gets past the first two tests and turns checks off.
  return !stored || !*stored || **stored;
}

records::UpdateStatus update_status_snapshot(UpdateState& state) { return state.status.get(); }

void set_update_status(App& app, records::UpdateStatus status) {
  // Read here because the lambda below moves the status away.
  const bool now_available = is_available(status);
  bool was_available = false;
  update_state_of(app).status.with([&](UpdateStatus& s) {
    was_available = is_available(s);
    s = std::move(status);
  });
  after_change(app, was_available, now_available);
}

records::UpdateInfo update_info(App& app) {
  UpdateState& u = update_state_of(app);
  const bool auto_check = u.auto_check.get();
  return records::UpdateInfo{std::string(release::version()), auto_check, update_status_snapshot(u),
                             u.updater->configured()};
}

std::string_view update_failure_reason(updater::ErrorKind kind) {
  using K = updater::ErrorKind;
  // There is no default, so that compilers which warn about unhandled enumerators can point out a
  // new kind; the return after the switch covers values outside the enumeration.
  switch (kind) {
    case K::no_endpoints:
    case K::no_manifest:
    case K::no_platform_package: return "update_unreachable";
    case K::insecure_endpoint: return "update_insecure";
    case K::download: return "update_download";
    case K::signature:
    case K::version: return "update_signature";
    case K::package: return "update_package";
    case K::install: return "update_install";
    case K::restore: return "update_restore";
  }
  return "update_install";
}

rt::Task<void> check_for_update(App& app) {
  UpdateState& u = update_state_of(app);
  // A build that gets no updates says so once, in the update information; a check could only fail.
  if (!u.updater->configured()) co_return;
  if (!begin_unless_busy(app, UpdateStatus{UpdateStatus::Checking{}})) co_return;
  // Named, not a temporary of the co_await: g++ 12 destroys such temporaries' captures twice.
  auto job = [service = u.updater, stop = u.stop.get_token()] { return service->check(stop); };
  auto joined = co_await app.runtime().spawn_blocking(std::move(job));
  // A job that failed to run becomes an ordinary updater error, so the branches below handle one
  // kind of failure; no_manifest makes its reason "update_unreachable".
  updater::Result<std::optional<updater::Release>> outcome =
      joined ? std::move(*joined)
             : updater::Result<std::optional<updater::Release>>(
                   cv::unexpected(updater::Error{updater::ErrorKind::no_manifest, joined.error().text()}));

  if (outcome && !*outcome) {
    set_update_status(app, UpdateStatus{UpdateStatus::UpToDate{now_ms(app)}});
  } else if (outcome) {
    const updater::Release& release = **outcome;
    log::info(kTarget, "update available", {{"version", release.version}});
    // Built before the release is moved into the pending slot, since `release` refers to the very
    // object that the move empties.
    UpdateStatus::Available available = available_status(release);
    // Kept before the pages hear of it, so that "available" can be installed at once.
    u.pending.with([&](std::optional<updater::Release>& p) { p = std::move(**outcome); });
    set_update_status(app, UpdateStatus{std::move(available)});
  } else if (outcome.error().kind == updater::ErrorKind::no_platform_package) {
    log::info(kTarget, "newest release has no package for this platform");
    set_update_status(app, UpdateStatus{UpdateStatus::UpToDate{now_ms(app)}});
  } else {
    log::warn(kTarget, "update check failed", {{"error", outcome.error().text}});
    // A release an earlier check kept can still be installed: the error names it, so that the
    // pages keep offering it.
    std::optional<std::string> version;
    if (auto kept = u.pending.get()) version = kept->version;
    set_update_status(app, UpdateStatus{UpdateStatus::Error{outcome.error().text, std::move(version), std::nullopt,
                                                            std::string(update_failure_reason(outcome.error().kind))}});
  }
}

rt::Task<cv::expected<void, UpdateFailure>> install_update(App& app) {
  UpdateState& u = update_state_of(app);
  if (!u.updater->configured()) co_return cv::unexpected(UpdateFailure{"this build gets no updates", "update_none"});
  // A copy taken before the status is locked, so the two mutexes are not nested. The install works
  // from this copy even if the pending slot changes later.
  const std::optional<updater::Release> release = u.pending.get();
  enum class Begin { started, busy, nothing_kept } begin = Begin::started;
  bool was_available = false;
  // begin_unless_busy would not do here, as the caller must learn which of two refusals it met.
  // Test and change share one hold, so two installs cannot both start.
  u.status.with([&](UpdateStatus& s) {
    if (is_busy(s)) {
      begin = Begin::busy;
    } else if (!release) {
      begin = Begin::nothing_kept;
    } else {
      was_available = is_available(s);
      s = UpdateStatus{UpdateStatus::Downloading{release->version, 0, std::nullopt}};
    }
  });
  if (begin == Begin::busy) co_return cv::unexpected(UpdateFailure{"an update is already in progress", "update_busy"});
  if (begin == Begin::nothing_kept)
    co_return cv::unexpected(UpdateFailure{"no update to install; check for updates first", "update_nothing"});
  after_change(app, was_available, false);

  const std::string version = release->version;
  // The job owns copies of the release and the version and a share of the service, but `app` is a
  // reference and must outlive it.
  auto job = [&app, service = u.updater, stop = u.stop.get_token(), release = *release, version] {
    std::uint64_t downloaded = 0;
    std::uint64_t last_percent = 0;
    return service->install(
        release,
        [&](std::uint64_t n, std::optional<std::uint64_t> total) {
          downloaded += n;
          // Whole percent steps limit the events: of 1000 bytes, 300 gives 30, 305 gives 30 again
          // and is dropped, 310 gives 31 and is sent. An unknown total gives 0, which equals the
          // starting value, so nothing is sent; a total of 0 counts as 1 to avoid dividing by
          // zero.
          const std::uint64_t percent = total ? downloaded * 100 / std::max<std::uint64_t>(*total, 1) : 0;
          if (percent == last_percent) return;
          last_percent = percent;
          set_update_status(app, UpdateStatus{UpdateStatus::Downloading{version, downloaded, total}});
        },
        [&] { set_update_status(app, UpdateStatus{UpdateStatus::Installing{version}}); }, stop);
  };
  auto joined = co_await app.runtime().spawn_blocking(std::move(job));
  updater::Result<std::filesystem::path> installed =
      joined ? std::move(*joined)
             : updater::Result<std::filesystem::path>(
                   cv::unexpected(updater::Error{updater::ErrorKind::install, joined.error().text()}));
  if (!installed) {
    log::warn(kTarget, "update install failed", {{"error", installed.error().text}});
    std::optional<std::string> folder;
    if (!installed.error().unwritable_folder.empty()) folder = installed.error().unwritable_folder;
    std::string reason(update_failure_reason(installed.error().kind));
    // The status takes a copy of the reason, because the answer below moves it.
    set_update_status(app,
                      UpdateStatus{UpdateStatus::Error{installed.error().text, version, std::move(folder), reason}});
    co_return cv::unexpected(UpdateFailure{installed.error().text, std::move(reason)});
  }
  log::info(kTarget, "update installed; restarting", {{"version", version}});
  // Returns only when the installed program could not be started.
  const std::string failure = app_restart(app, *installed);
  const std::string text = "the update was installed, but starting it failed: " + failure;
  // Without this the status would stay a busy one, and later checks and installs would be refused.
  set_update_status(app, UpdateStatus{UpdateStatus::Error{text, version, std::nullopt, "update_restart"}});
  co_return cv::unexpected(UpdateFailure{text, "update_restart"});
}

void spawn_updater_thread(App& app, UpdaterSchedule schedule) {
  UpdateState& u = update_state_of(app);
  const std::stop_token stop = u.stop.get_token();
  // The thread holds references to the app and the state, so stop_updater_thread must join it
  // before either goes away.
  auto thread = rt::spawn_named_thread("cv-updater", [&app, &u, stop, schedule = std::move(schedule)] {
    if (!schedule.pause(schedule.first_delay, stop)) return;
    while (!stop.stop_requested()) {
      // The switch is read at each wake-up, so turning it on takes effect at the next one. The
      // period starts after the check has ended; by default that is 30 seconds, then 21,600
      // seconds (6 hours) between checks.
      if (u.auto_check.get()) app.runtime().block_on([&app] { return check_for_update(app); });
      if (!schedule.pause(schedule.period, stop)) return;
    }
  });
  if (thread) u.thread.with([&](rt::Thread& t) { t = std::move(*thread); });
}

void stop_updater_thread(UpdateState& state) {
  state.stop.request_stop();
  // The thread is moved out so that the join waits without holding the mutex. The stop comes
  // first, or the join could last a whole period.
  rt::Thread thread = state.thread.with([](rt::Thread& t) { return std::move(t); });
  if (thread.joinable()) (void)thread.join();
}

std::string app_restart(App& app, const std::filesystem::path& program) {
  // Flushed first, because a restarter that succeeds does not come back.
  flush_logging();
  return update_state_of(app).restart(program);
}

}  // namespace cv::app
