#include "cv/platform/paste.hpp"

#include "cv/platform/portal_keys.hpp"

namespace cv::platform {

std::string_view text(PasteKeys keys) { return keys == PasteKeys::ShiftInsert ? "Shift+Insert" : "Ctrl+V"; }

std::uint32_t x_keysym(Key key) {
  switch (key) {
    case Key::Shift: return 0xffe1;
    case Key::Control: return 0xffe3;
    case Key::Insert: return 0xff63;
    case Key::V: return 0x0076;
  }
  return 0;
}

std::array<KeyEvent, 4> key_events(PasteKeys keys) {
  const Key modifier = keys == PasteKeys::ShiftInsert ? Key::Shift : Key::Control;
  const Key key = keys == PasteKeys::ShiftInsert ? Key::Insert : Key::V;
  return {KeyEvent{modifier, true}, KeyEvent{key, true}, KeyEvent{key, false}, KeyEvent{modifier, false}};
}

namespace {

// Waits, polling, while the modifiers are held, for at most PastePacing::kModifierWait.
rt::Task<void> wait_for_release(const rt::Runtime& runtime, PasteService& desktop, Modifiers release) {
  if (!release.any()) co_return;
  const auto since = runtime.clock().now();
  while (desktop.held(release) && runtime.clock().now() - since < PastePacing::kModifierWait)
    co_await runtime.sleep_for(PastePacing::kPoll);
}

}  // namespace

rt::Task<cv::expected<void, std::string>> paste_into(const rt::Runtime& runtime, PasteService& desktop,
                                                     WindowHandle target, PasteKeys keys, Modifiers release) {
  using P = PastePacing;
  if (target == 0 || !desktop.is_window(target)) co_return cv::unexpected(std::string(paste_text::kWindowGone));
  desktop.raise(target);
  const auto asked = runtime.clock().now();
  // The first look comes straight after the request.
  while (desktop.foreground_window() != target && runtime.clock().now() - asked < P::kFrontWait)
    co_await runtime.sleep_for(P::kPoll);
  if (desktop.foreground_window() != target) co_return cv::unexpected(std::string(paste_text::kNotInFront));

  co_await wait_for_release(runtime, desktop, release);
  co_await runtime.sleep_for(P::kBeforeKeys);
  if (desktop.send(key_events(keys)) != 4) co_return cv::unexpected(std::string(paste_text::kKeysRefused));
  co_return cv::expected<void, std::string>();
}

rt::Task<cv::expected<PortalSession, std::string>> paste_through_portal(
    rt::Runtime& runtime, PortalKeys& portal, PasteService& desktop, std::function<bool()> popup_has_focus,
    std::function<bool()> pick_offered, PasteKeys keys, Modifiers release, std::optional<std::string> token,
    std::stop_token stop) {
  using P = PastePacing;
  using Answer = cv::expected<PortalSession, std::string>;
  // Named, not a temporary of the co_await: g++ 12 destroys such temporaries' captures twice.
  auto start = [&portal, token = std::move(token), stop] { return portal.start(token, stop); };
  auto started = co_await runtime.spawn_blocking(std::move(start));
  if (!started) co_return Answer(cv::unexpected(PortalError{PortalRefusal::Failed, started.error().text()}.text()));
  if (!*started) co_return Answer(cv::unexpected(started->error().text()));

  // A compositor hands an X client's copy to native programs a moment after it was made, about when
  // the focus goes: keys before it make the window read the copy that was there, which the desktop
  // takes away under the read, and nothing is pasted. One that never comes is not waited for longer.
  const auto hidden = runtime.clock().now();
  while ((popup_has_focus() || !pick_offered()) && runtime.clock().now() - hidden < P::kFrontWait)
    co_await runtime.sleep_for(P::kPoll);
  if (popup_has_focus()) co_return Answer(cv::unexpected(std::string(paste_text::kNotInFront)));
  if ((*started)->started_now) co_await runtime.sleep_for(P::kAfterConsent);

  co_await wait_for_release(runtime, desktop, release);
  co_await runtime.sleep_for(P::kBeforeKeys);
  auto press = [&portal, events = key_events(keys)] { return portal.press(events); };
  auto pressed = co_await runtime.spawn_blocking(std::move(press));
  if (!pressed) co_return Answer(cv::unexpected(PortalError{PortalRefusal::Failed, pressed.error().text()}.text()));
  if (!*pressed) co_return Answer(cv::unexpected(pressed->error().text()));
  co_return Answer(std::move(**started));
}

std::string PortalError::text() const {
  switch (kind) {
    case PortalRefusal::Missing: return std::string(paste_text::kPortalMissing);
    case PortalRefusal::Refused: return std::string(paste_text::kPortalRefused);
    case PortalRefusal::Dismissed: return std::string(paste_text::kPortalDismissed);
    case PortalRefusal::Unanswered: return std::string(paste_text::kPortalUnanswered);
    case PortalRefusal::NoKeyboard: return std::string(paste_text::kPortalNoKeyboard);
    case PortalRefusal::Closed: return std::string(paste_text::kPortalClosed);
    case PortalRefusal::Stopped: return std::string(paste_text::kPortalStopped);
    case PortalRefusal::Failed: break;
  }
  return std::string(paste_text::kPortalFailed) + (detail.empty() ? "" : ": " + detail);
}

}  // namespace cv::platform
