// What another Wayland client offers on the clipboard, as this program reads
// it: the MIME types the source announced (kept within bounds) and the bytes
// of one of them, which the source writes into a pipe and ends by closing it.
// Both come from outside the program; neither may stall or end it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cv/expected.hpp"
#include "cv/platform/clipboard.hpp"

namespace cv::platform::linux_desktop {

// A source that says nothing for this long answers nothing (as on X11: a busy
// program may take a second per question), and no transfer takes longer
// than the whole limit, however slowly its bytes come.
inline constexpr std::chrono::milliseconds kSilentSource{3000};
inline constexpr std::chrono::milliseconds kTransferLimit{30000};

// The MIME types an offer may list, and how long one may be: a source that
// announces more is read by the first ones.
inline constexpr std::size_t kMaxOfferedTypes = 256;
inline constexpr std::size_t kMaxTypeLength = 256;

// Why a transfer gave nothing.
enum class TransferMiss {
  Refused,   // the pipe could not be made or read, or the type is not offered
  TooLarge,  // over the cap
  NoAnswer,  // the source stayed silent
};
using Transfer = cv::expected<Bytes, TransferMiss>;

struct TransferLimits {
  std::chrono::milliseconds silent = kSilentSource;
  std::chrono::milliseconds whole = kTransferLimit;
};

// Reads the pipe's read end to its end, at most `cap` bytes (exactly `cap`
// is read); stops at once past the cap. Does not close `fd`.
Transfer read_transfer(int fd, std::size_t cap, TransferLimits limits = {});

// The types of one offer as they were announced, in their order: empty ones,
// ones too long, repeats and those past the limit are left out.
class OfferedTypes {
 public:
  void add(std::string_view type);
  bool contains(std::string_view type) const;
  const std::vector<std::string>& list() const { return types_; }

 private:
  std::vector<std::string> types_;
};

// One offer: its types and a way to fetch one of them.
class ClipboardOffer {
 public:
  virtual ~ClipboardOffer() = default;
  virtual const OfferedTypes& types() const = 0;
  // A type it does not list is Refused without asking the source.
  virtual Transfer fetch(std::string_view type, std::size_t cap) = 0;
};

// An open clipboard that reads one offer (none: the clipboard is empty), as
// the X11 backend reads an owner's targets; a source silent once is asked
// nothing more in it. Writes go to `write`, made at the first write (null
// when it cannot be opened now).
std::unique_ptr<OpenClipboard> open_offer(std::shared_ptr<ClipboardOffer> offer,
                                          std::function<std::string(ClipFormat)> registered_name,
                                          std::function<std::unique_ptr<OpenClipboard>()> write);

}  // namespace cv::platform::linux_desktop
