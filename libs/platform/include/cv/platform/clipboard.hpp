// The system clipboard as a platform offers it: blocks of bytes under
// numbered formats, opened by one party at a time, a sequence number that
// moves on with every change, change notifications and the program that
// owns the content. A backend translates its desktop's own model into this
// one; every rule about what the blocks mean (which kind wins, caps, markers,
// the texts users see) sits above it, in the clipboard reader, writer and
// watcher, so that every backend follows the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/expected.hpp"

namespace cv::platform {

using ClipFormat = std::uint32_t;
using Bytes = std::vector<std::uint8_t>;

// The standard formats; registered ones get ids from register_format.
inline constexpr ClipFormat kDibFormat = 8;           // a bitmap without its 14-byte file header
inline constexpr ClipFormat kUnicodeTextFormat = 13;  // UTF-16LE code units, ended by a 0 unit
inline constexpr ClipFormat kFileListFormat = 15;     // a DROPFILES block (cv/platform/dropfiles.hpp)

// A failed call of the platform: its error code and its text.
struct SystemError {
  std::int64_t code = 0;
  std::string text;
};

// The clipboard opened by one party; destroying it closes the clipboard.
class OpenClipboard {
 public:
  virtual ~OpenClipboard() = default;

  virtual bool is_format_available(ClipFormat format) = 0;
  // The block under `format`; none when it is absent, empty, longer than
  // `cap` bytes (exactly `cap` is read) or cannot be read. A backend stops
  // fetching a block once it is known to exceed the cap.
  virtual std::optional<Bytes> read_block(ClipFormat format, std::size_t cap) = 0;

  // Why the reads of this open gave none so far, the gravest first: the
  // owner never answered (further reads of the open give up at once), or a
  // block was over its cap. Absent otherwise (refused, empty, missing).
  enum class Fault { Absent, TooLarge, NoAnswer };
  virtual Fault fault() { return Fault::Absent; }
  // Whether another program took the clipboard over since the open began.
  // Where an open keeps other programs out (Windows, the fake) it never
  // does; where it does not (X11), the blocks read before and after the
  // change may come from two contents, one whose markers said nothing and
  // one that holds a secret.
  virtual bool changed_since_open() { return false; }

  // Makes the program the owner of an empty clipboard.
  virtual cv::expected<void, SystemError> empty() = 0;
  // Adds a block to what the program offers after empty().
  virtual cv::expected<void, SystemError> set_block(ClipFormat format, Bytes block) = 0;
};

class ClipboardListener {
 public:
  virtual ~ClipboardListener() = default;
  // Calls `on_change` for change notifications until the platform stops
  // delivering them (its connection is gone), then returns. Notifications
  // that queue up while `on_change` runs come as one further call.
  virtual void run(const std::function<void()>& on_change) = 0;
  // Makes `run` return soon without a further call, from any thread, also
  // before `run` began; a call under way finishes first.
  virtual void stop() = 0;
};

class ClipboardService {
 public:
  ClipboardService() = default;
  ClipboardService(const ClipboardService&) = delete;
  ClipboardService& operator=(const ClipboardService&) = delete;
  virtual ~ClipboardService() = default;

  // The backend's name ("x11", "fake", "none").
  virtual std::string_view backend() const = 0;
  // The id of a format registered by name; the same name gives the same id,
  // 0 when it cannot be registered.
  virtual ClipFormat register_format(std::string_view name) = 0;
  // Moves on with every change of the clipboard, notifications still queued
  // included.
  virtual std::uint32_t sequence_number() = 0;
  // One attempt to open the clipboard; null while another party holds it.
  virtual std::unique_ptr<OpenClipboard> try_open() = 0;
  // Null when changes cannot be watched.
  virtual std::unique_ptr<ClipboardListener> listen() = 0;
  // The path of the owning program's executable as UTF-16 code units; none
  // when there is no owner or it cannot be told.
  virtual std::optional<std::u16string> owner_image_path() = 0;

  // Where the content lives with the program that copied it (X11), it is
  // gone once that program goes. These tell the capture when that happened:
  // the count of the times a program became the owner (the program's own
  // writes included; an owner going away is no take), and whether the
  // clipboard has no owner now. Elsewhere the content outlives its owner.
  virtual std::uint32_t owner_takes() { return sequence_number(); }
  // True only when the owner went away (its window or connection ended); a
  // program that gave the clipboard up on purpose (a clear) is no loss.
  virtual bool lost_its_owner() { return false; }
  // Whether the content on the clipboard now is the program's own offer.
  virtual bool owned_by_this_program() { return false; }

  // Where the text paste keys read another selection than the clipboard
  // (X11's Shift+Insert reads PRIMARY in terminals), the text is offered
  // there too, in place of what it held. Elsewhere nothing is done.
  virtual cv::expected<void, SystemError> offer_text_to_paste_keys(std::string_view) { return {}; }

  // Serialises the program's own writes and its picture read, from whatever
  // thread they come; the watcher's reads do not take it.
  std::mutex& clipboard_lock() { return clipboard_lock_; }

 private:
  std::mutex clipboard_lock_;
};

// A desktop without a clipboard (no display could be opened): nothing can
// be opened, watched or owned.
class NoClipboard final : public ClipboardService {
 public:
  std::string_view backend() const override { return "none"; }
  ClipFormat register_format(std::string_view) override { return 0; }
  std::uint32_t sequence_number() override { return 0; }
  std::unique_ptr<OpenClipboard> try_open() override { return nullptr; }
  std::unique_ptr<ClipboardListener> listen() override { return nullptr; }
  std::optional<std::u16string> owner_image_path() override { return std::nullopt; }
};

}  // namespace cv::platform
