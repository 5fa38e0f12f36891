#include "cv/platform/paste.hpp"

namespace cv::platform {

std::string_view text(PasteKeys keys) { return keys == PasteKeys::ShiftInsert ? "Shift+Insert" : "Ctrl+V"; }

std::array<KeyEvent, 4> key_events(PasteKeys keys) {
  const Key modifier = keys == PasteKeys::ShiftInsert ? Key::Shift : Key::Control;
  const Key key = keys == PasteKeys::ShiftInsert ? Key::Insert : Key::V;
  return {KeyEvent{modifier, true}, KeyEvent{key, true}, KeyEvent{key, false}, KeyEvent{modifier, false}};
}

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

  if (release.any()) {
    const auto since = runtime.clock().now();
    while (desktop.held(release) && runtime.clock().now() - since < P::kModifierWait)
      co_await runtime.sleep_for(P::kPoll);
  }
  co_await runtime.sleep_for(P::kBeforeKeys);
  if (desktop.send(key_events(keys)) != 4) co_return cv::unexpected(std::string(paste_text::kKeysRefused));
  co_return cv::expected<void, std::string>();
}

}  // namespace cv::platform
