// Feeds arbitrary bytes to the clipboard reader as each kind of block other
// programs may put there: a file list, a text, a history marker, a bitmap,
// and the URI lists and file manager copies the X11 backend translates; and
// as a Wayland offer whose MIME types its first line lists, each answering
// the rest, once from memory and once through a pipe as a source writes it.
// A read may find nothing, but what it finds keeps the reader's promises:
// texts within their cap and not blank, file lists not empty, pictures PNG.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "../linux/tests/offer_clipboard.hpp"
#include "cv/platform/clipboard_reader.hpp"
#include "cv/platform/fake/clipboard.hpp"
#include "cv/platform/linux/wayland_offer.hpp"
#include "cv/platform/linux/x11_targets.hpp"
#include "cv/utf8.hpp"

namespace {

using namespace cv::platform;

void check(bool holds) {
  if (!holds) std::abort();
}

void kept_promises(const ClipRead& content) {
  if (!content) return;
  if (const auto* text = std::get_if<ClipText>(&*content)) {
    check(cv::utf8::is_valid(text->text) && text->text.size() <= ClipCaps::kTextUtf8);
    check(has_visible_text(text->text));
  } else if (const auto* files = std::get_if<ClipFiles>(&*content)) {
    check(!files->paths.empty());
    for (const auto& path : files->paths) check(!path.empty() && cv::utf8::is_valid(path));
  } else {
    const auto& image = std::get<ClipImage>(*content);
    check((image.mime == "image/png" || image.mime == "image/jpeg") && image.bytes.size() <= ClipCaps::kPng);
  }
}

void read_as_offer(std::string_view input) {
  using namespace cv::platform::linux_desktop;
  const std::size_t end = input.find('\n');
  if (end == std::string_view::npos) return;
  const std::string_view types = input.substr(0, end);
  const Bytes content(input.begin() + static_cast<std::ptrdiff_t>(end) + 1, input.end());
  std::map<std::string, Transfer> answers;
  for (std::size_t at = 0; at <= types.size();) {
    const std::size_t comma = std::min(types.find(',', at), types.size());
    answers.emplace(std::string(types.substr(at, comma - at)), content);
    at = comma + 1;
  }
  kept_promises(read_offer(std::make_shared<MemoryOffer>(std::move(answers))));

  // Within a pipe's buffer the source's whole answer is written before the read.
  int ends[2];
  if (content.size() > 60'000 || ::pipe(ends) != 0) return;
  const bool written = ::write(ends[1], content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(ends[1]);
  const std::size_t cap = content.empty() ? 0 : content[0];
  const Transfer got = read_transfer(ends[0], cap);
  ::close(ends[0]);
  if (!written) return;
  check(content.size() <= cap ? got == Transfer(content) : got == Transfer(cv::unexpected(TransferMiss::TooLarge)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, data + size);
  fake::FakeClipboard clipboard;
  const ClipFormats formats = register_clipboard_formats(clipboard);
  const auto no_sleep = [](std::chrono::milliseconds) {};
  for (const ClipFormat format : {kFileListFormat, kUnicodeTextFormat, kDibFormat, formats.can_include_history,
                                  formats.gif, formats.webp, formats.tiff}) {
    clipboard.set_content({{format, bytes}, {kUnicodeTextFormat, {'a', 0, 0, 0}}});
    kept_promises(read_clipboard(clipboard, formats, no_sleep));
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& paths : {linux_desktop::paths_of_uri_list(text), linux_desktop::paths_of_copied_files(text)})
    for (const auto& path : paths) check(linux_desktop::path_of_file_uri(linux_desktop::file_uri(path)) == path);
  read_as_offer(text);
  return 0;
}
