// Feeds arbitrary bytes to the clipboard reader as each kind of block other
// programs may put there: a file list, a text, a history marker, a bitmap,
// and the URI lists and file manager copies the X11 backend translates.
// A read may find nothing, but what it finds keeps the reader's promises:
// texts within their cap and not blank, file lists not empty, pictures PNG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "cv/platform/clipboard_reader.hpp"
#include "cv/platform/fake/clipboard.hpp"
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
  return 0;
}
