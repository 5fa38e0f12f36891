// The blocks of an open clipboard read from a desktop that offers its
// content by named targets (X11's atoms, Wayland's MIME types): which
// targets stand for each format, in which order they are preferred, and how
// their bytes become the block the reader expects. The desktop's side says
// which targets are offered and answers one of them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cv/platform/clipboard.hpp"
#include "cv/platform/linux/x11_targets.hpp"

namespace cv::platform::linux_desktop {

class TargetOpenClipboard : public OpenClipboard {
 public:
  bool is_format_available(ClipFormat format) final;
  std::optional<Bytes> read_block(ClipFormat format, std::size_t cap) final;

 protected:
  // The text targets this desktop's owners offer, the preferred first.
  explicit TargetOpenClipboard(std::span<const std::string_view> text_targets) : text_targets_(text_targets) {}

  virtual bool has(std::string_view target) = 0;
  // What the owner answers for `target`, at most `cap` bytes; none when it
  // refused, stayed silent or went over the cap. `type`, when given, gets the
  // name of the answer's type where the desktop names one (X11's TEXT does).
  virtual std::optional<Bytes> convert(std::string_view target, std::size_t cap, std::string* type) = 0;
  // The name a format was registered under; empty for none.
  virtual std::string registered_name(ClipFormat format) = 0;

 private:
  std::optional<std::string_view> text_target();
  std::optional<Bytes> read_text(std::size_t cap);
  bool password_hint_says_secret();
  std::optional<Bytes> read_unchecked(ClipFormat format, std::size_t cap);

  std::span<const std::string_view> text_targets_;
};

}  // namespace cv::platform::linux_desktop
