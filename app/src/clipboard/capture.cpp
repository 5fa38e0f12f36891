#include "clipboard/capture.hpp"

#include <utility>
#include <variant>

#include "clipboard/commands.hpp"
#include "clipboard/events.hpp"
#include "cv/clipboard/item.hpp"
#include "cv/clipboard/retention.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/log.hpp"
#include "cv/platform/clipboard_owner.hpp"
#include "cv/platform/clipboard_reader.hpp"
#include "cv/rt/thread.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/state.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::clipboard";

std::int64_t now_ms(const App& app) { return std::max<std::int64_t>(wall_time_ms(app), 0); }

// The entry the content is kept as (new, bumped or repeated); none when it
// was not stored.
std::optional<std::int64_t> store_capture(App& app, ClipboardState& clip, const clipboard::CaptureItem& item,
                                          const std::optional<std::string>& source) {
  cv::expected<clipboard::StoreOutcome, std::string> outcome = cv::unexpected(std::string());
  bool disk_full = false;
  {
    auto guard = core::lock_connection(clip.shared().db);
    if (!guard) {
      log::error(kTarget, "failed to store clipboard entry", {{"error", guard.error().text()}});
      return std::nullopt;
    }
    auto added = clipboard::ClipStore::add(guard->connection(), clip.images_dir, item,
                                           source ? std::optional<std::string_view>(*source) : std::nullopt,
                                           now_ms(app), clip.limits);
    if (added) outcome = std::move(*added);
    else outcome = cv::unexpected(added.error().text());
    disk_full = !added && added.error().is<clipboard::ClipStoreError::DiskFull>();
  }
  if (disk_full) {
    // Every copy would say it again: the user hears it once, until a copy is kept again.
    if (clip.disk_full_told.exchange(true)) return std::nullopt;
    log::error(kTarget, "failed to store clipboard entry", {{"error", outcome.error()}});
    (void)send(app.shell(), events::clipboard_disk_full);
    return std::nullopt;
  }
  if (!outcome) {
    log::error(kTarget, "failed to store clipboard entry", {{"error", outcome.error()}});
    return std::nullopt;
  }
  if (!std::holds_alternative<clipboard::StoreOutcome::Skipped>(outcome->value)) clip.disk_full_told = false;
  if (const auto* skipped = std::get_if<clipboard::StoreOutcome::Skipped>(&outcome->value)) {
    log::debug(kTarget, "clipboard event skipped", {{"reason", clipboard::name(skipped->reason)}});
    return skipped->repeated;
  }
  (void)send(app.shell(), events::clipboard_changed);
  if (const auto* inserted = std::get_if<clipboard::StoreOutcome::Inserted>(&outcome->value)) return inserted->entry.id;
  return std::get<clipboard::StoreOutcome::Bumped>(outcome->value).entry.id;
}

// The clipboard's content, read again once when its owner did not answer:
// a busy program may answer the second time. Every skip is logged; a copy
// lost to a silent owner at WARN, with the owner's name.
std::optional<platform::ClipContent> read_content(platform::ClipboardWatch& watch) {
  platform::ClipRead content = platform::read_clipboard(watch.clipboard, watch.formats);
  const auto owner = [&] { return platform::clipboard_owner_app(watch.clipboard).value_or("unknown"); };
  if (!content && content.error() == platform::ClipSkip::NoAnswer) {
    log::info(kTarget, "clipboard owner did not answer, reading again", {{"owner", owner()}});
    content = platform::read_clipboard(watch.clipboard, watch.formats);
  }
  if (content) return std::move(*content);
  if (content.error() == platform::ClipSkip::NoAnswer)
    log::warn(kTarget, "clipboard event skipped", {{"reason", platform::name(content.error())}, {"owner", owner()}});
  else log::debug(kTarget, "clipboard event skipped", {{"reason", platform::name(content.error())}});
  return std::nullopt;
}

std::optional<std::int64_t> capture(App& app, ClipboardState& clip, platform::ClipboardWatch& watch) {
  std::optional<platform::ClipContent> content = read_content(watch);
  if (!content) return std::nullopt;
  const std::optional<std::string> source = platform::clipboard_owner_app(watch.clipboard);

  if (auto* text = std::get_if<platform::ClipText>(&*content))
    return store_capture(app, clip, {clipboard::CaptureItem::Text{text->text}}, source);
  if (auto* files = std::get_if<platform::ClipFiles>(&*content))
    return store_capture(app, clip, {clipboard::CaptureItem::Files{files->paths}}, source);
  auto& image = std::get<platform::ClipImage>(*content);
  auto prepared = clipboard::prepare_image(image.mime, std::move(image.bytes), clip.limits);
  if (!prepared) {
    log::debug(kTarget, "image skipped", {{"reason", clipboard::name(prepared.error())}});
    return std::nullopt;
  }
  return store_capture(app, clip, {clipboard::CaptureItem::Image{std::cref(*prepared)}}, source);
}

// The program that copied a recorded entry went away and took the content
// with it; the entry goes back as it was, unless another program took the
// clipboard since. Answers the content as the program's own offer made it.
std::optional<RecordedContent> offer_again(App& app, ClipboardState& clip, const RecordedContent& recorded,
                                           std::uint32_t takes) {
  if (recorded.offered_again || recorded.owner_takes != takes) return std::nullopt;
  if (auto offered = copy_entry(app, clip, recorded.entry, EntryUse::OfferAgain); !offered) {
    log::warn(kTarget, "clipboard not offered again", {{"error", offered.error().message}});
    return std::nullopt;
  }
  log::info(kTarget, "clipboard offered again after its owner left", {{"id", recorded.entry}});
  return RecordedContent{recorded.entry, takes + 1, true};
}

rt::Task<void> resume_task(App& app, std::weak_ptr<ClipboardState> handle, rt::Clock::Instant first,
                           rt::Clock::Duration every) {
  // Each check is due one period after the last was due, so a check never
  // drifts by the time the one before it took.
  for (rt::Clock::Instant due = first;; due += every) {
    co_await app.runtime().sleep_until(due);
    const std::shared_ptr<ClipboardState> clip = handle.lock();
    if (!clip) co_return;
    if (!pause_expired(*clip, now_ms(app))) continue;
    if (auto resumed = clip_set_paused(app, false, std::nullopt); !resumed)
      log::error(kTarget, "failed to resume clipboard history", {{"error", resumed.error().text()}});
  }
}

}  // namespace

void on_clipboard_changed(App& app, platform::ClipboardWatch& watch) {
  ClipboardState* clip = app.state_of<ClipboardState>();
  if (!clip) return;
  const std::uint32_t sequence = watch.clipboard.sequence_number();
  if (sequence == watch.last_sequence) return;
  // Seen from now on, whatever follows: a failed read or a pause never
  // brings this change back.
  watch.last_sequence = sequence;
  // Counted before the content is read, so what is read came with this take
  // or a later one (which is a change of its own, read next).
  const std::uint32_t takes = watch.clipboard.owner_takes();
  auto& recorded = clip->recorded;
  const std::optional<RecordedContent> before = recorded.with([](auto& r) { return std::exchange(r, std::nullopt); });
  if (watch.clipboard.lost_its_owner()) {
    if (before) {
      if (const auto offered = offer_again(app, *clip, *before, takes)) recorded.with([&](auto& r) { r = *offered; });
    }
    return;
  }
  // The program's own offer, and nothing after it: the content is the entry's.
  if (before && before->offered_again && before->owner_takes == takes) return;
  // Decided before reading, so that nothing is read while capture is paused.
  if (clipboard_is_paused(*clip, now_ms(app))) return;
  // Only the program's own write: what the user copies right after a pick is theirs.
  if (in_own_write_window(*clip, app.runtime().clock().now()) && watch.clipboard.owned_by_this_program()) return;

  if (const auto entry = capture(app, *clip, watch))
    recorded.with([&](auto& r) { r = RecordedContent{*entry, takes}; });
}

void prune_clipboard_history(App& app) {
  ClipboardState* clip = app.state_of<ClipboardState>();
  if (!clip) return;
  cv::expected<std::uint64_t, std::string> removed = 0;
  // In short transactions of its own: captures and pages go on between them.
  auto pruned = clipboard::prune_history(clip->shared().db, clip->images_dir, clip->limits, now_ms(app));
  if (pruned) removed = *pruned;
  else removed = cv::unexpected(pruned.error().text());
  if (!removed) {
    log::error(kTarget, "clipboard prune failed", {{"error", removed.error()}});
    return;
  }
  if (*removed == 0) return;
  log::info(kTarget, "clipboard retention", {{"removed", *removed}});
  (void)send(app.shell(), events::clipboard_changed);
}

void start_clipboard(App& app, ClipboardSchedule schedule) {
  ClipboardState& clip = app.module_state<ClipboardState>();
  const std::weak_ptr<ClipboardState> handle = app.state_handle_of<ClipboardState>();
  platform::ClipboardWatcher watcher = platform::start_clipboard_watcher(
      clip.shared().platform->clipboard_service(),
      [&app, handle](platform::ClipboardWatch& watch) {
        if (const std::shared_ptr<ClipboardState> held = handle.lock()) on_clipboard_changed(app, watch);
      },
      std::make_shared<platform::SharedWatcherState>());
  log::info(kTarget, "clipboard watcher started", {{"backend", watcher.backend()}});
  clip.watcher.with([&](auto& slot) { slot = std::move(watcher); });

  const rt::Clock::Duration every = schedule.resume_check;
  const rt::Clock::Instant first = app.runtime().clock().now() + every;
  (void)app.runtime().spawn([&app, handle, first, every] { return resume_task(app, handle, first, every); });

  clip.prune = PassThread::start("cv-clip-prune", [&app, handle, schedule = std::move(schedule)](std::stop_token stop) {
    for (;;) {
      {
        const std::shared_ptr<ClipboardState> held = handle.lock();
        if (!held) return;
        prune_clipboard_history(app);
      }
      if (!schedule.prune_pause(schedule.prune_period, stop)) return;
    }
  });
}

void stop_clipboard(ClipboardState& state) {
  // A paste waiting for the desktop's consent closes its dialog and ends.
  state.paste_stop.request_stop();
  state.prune.stop();
  // Taken out first: clip_status holds this mutex, and a capture the stop waits for may ask it.
  std::optional<platform::ClipboardWatcher> watcher =
      state.watcher.with([](auto& slot) { return std::exchange(slot, std::nullopt); });
  if (watcher) watcher->stop();
}

}  // namespace cv::app
