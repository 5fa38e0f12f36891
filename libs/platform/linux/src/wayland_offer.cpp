/*
 * Reads a clipboard offer through a pipe and presents it as an open clipboard. The base class
 * picks targets and shapes blocks; OfferOpenClipboard answers it from the offer's type list and
 * fetch(), and remembers why a fetch failed. Writing goes to a second open, created by the first
 * empty(). read_transfer collects what a source writes within a size cap and two time limits, and
 * OfferedTypes keeps the names a source announced.
 */
#include "cv/platform/linux/wayland_offer.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cv/platform/linux/x11_targets.hpp"
#include "target_open_clipboard.hpp"

namespace cv::platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 64 * 1024;

// The text types Wayland sources offer, UTF-8 first. TEXT is left out: on
// Wayland nothing names its encoding.
constexpr std::string_view kWaylandTextTypes[] = {kTextPlainUtf8, kUtf8String, kTextPlain, kString};

int milliseconds_until(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

class OfferOpenClipboard final : public TargetOpenClipboard {
 public:
  OfferOpenClipboard(std::shared_ptr<ClipboardOffer> offer, std::function<std::string(ClipFormat)> registered_name,
                     std::function<std::unique_ptr<OpenClipboard>()> write)
      : TargetOpenClipboard(kWaylandTextTypes),
        offer_(std::move(offer)),
        registered_name_(std::move(registered_name)),
        write_(std::move(write)) {}

  Fault fault() override { return fault_; }

  cv::expected<void, SystemError> empty() override {
    // The writer is opened at the first empty() and then kept, so an open that only reads does not
    // hold it; set_block relies on this step.
    if (!writer_) writer_ = write_();
    if (!writer_) return cv::unexpected(SystemError{1, "the clipboard is held"});
    return writer_->empty();
  }

  cv::expected<void, SystemError> set_block(ClipFormat format, Bytes block) override {
    if (!writer_) return cv::unexpected(SystemError{1, "the clipboard was not emptied first"});
    return writer_->set_block(format, std::move(block));
  }

 private:
  bool has(std::string_view target) override { return offer_ && offer_->types().contains(target); }

  std::optional<Bytes> convert(std::string_view target, std::size_t cap, std::string*) override {
    // After one silent fetch no other is tried, since each could wait out the time limits again.
    if (!offer_ || fault_ == Fault::NoAnswer) return std::nullopt;
    auto answer = offer_->fetch(target, cap);
    if (answer) return std::move(*answer);
    // Silence replaces any earlier fault, and an answer too large is noted only while no fault is.
    // A refusal leaves fault_ as it was.
    if (answer.error() == TransferMiss::NoAnswer) fault_ = Fault::NoAnswer;
    else if (answer.error() == TransferMiss::TooLarge && fault_ == Fault::Absent) fault_ = Fault::TooLarge;
    return std::nullopt;
  }

  std::string registered_name(ClipFormat format) override { return registered_name_(format); }

  std::shared_ptr<ClipboardOffer> offer_;
  std::function<std::string(ClipFormat)> registered_name_;
  std::function<std::unique_ptr<OpenClipboard>()> write_;
  std::unique_ptr<OpenClipboard> writer_;
  Fault fault_ = Fault::Absent;
};

}  // namespace

// The descriptor stays the caller's to close, and a partial transfer is dropped on any miss.
Transfer read_transfer(int fd, std::size_t cap, TransferLimits limits) {
  if (fd < 0) return cv::unexpected(TransferMiss::Refused);
  const auto give_up = Clock::now() + limits.whole;
  Bytes data;
  std::uint8_t chunk[kChunk];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // The earlier limit counts: the silent one starts anew at each turn, while the whole one is
    // fixed, so a source that trickles bytes cannot go on for ever.
    const int waited = ::poll(&ready, 1, milliseconds_until(std::min(give_up, Clock::now() + limits.silent)));
    if (waited < 0 && errno == EINTR) continue;
    if (waited < 0) return cv::unexpected(TransferMiss::Refused);
    if (waited == 0) return cv::unexpected(TransferMiss::NoAnswer);
    // One byte past the cap is enough to know it is over.
    const std::size_t room = std::min(cap - data.size(), sizeof chunk - 1) + 1;
    // With a cap of 100 and 90 bytes held, room is 11: getting 11 is too large, getting 10 fills
    // the cap, and then room is 1 to see whether the source ends or sends more.
    const ssize_t got = ::read(fd, chunk, room);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return cv::unexpected(TransferMiss::Refused);
    if (got == 0) return data;
    if (static_cast<std::size_t>(got) > cap - data.size()) return cv::unexpected(TransferMiss::TooLarge);
    data.insert(data.end(), chunk, chunk + got);
  }
}

void OfferedTypes::add(std::string_view type) {
  // Empty, overlong or repeated names, and those past the limit, are dropped silently, which
  // bounds what a source can make this program keep.
  if (type.empty() || type.size() > kMaxTypeLength || types_.size() >= kMaxOfferedTypes || contains(type)) return;
  types_.emplace_back(type);
}

bool OfferedTypes::contains(std::string_view type) const {
  return std::find(types_.begin(), types_.end(), type) != types_.end();
}

std::unique_ptr<OpenClipboard> open_offer(std::shared_ptr<ClipboardOffer> offer,
                                          std::function<std::string(ClipFormat)> registered_name,
                                          std::function<std::unique_ptr<OpenClipboard>()> write) {
  return std::make_unique<OfferOpenClipboard>(std::move(offer), std::move(registered_name), std::move(write));
}

}  // namespace cv::platform::linux_desktop
