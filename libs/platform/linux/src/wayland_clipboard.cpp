/*
 * Implements the clipboard service over the compositor's data-control protocol for reading and
 * hands writing to another service. Events build the state: an offer is announced, its types are
 * added, then a selection event makes it current or leaves the clipboard empty. connect() takes in
 * the first selection, and afterwards a listener's run() dispatches the later ones. An open holds
 * the offer that was current when it was made and fetches each type through a pipe. mutex_ guards
 * the offers, while the change counter and the flags are atomic and read without it.
 */
#include "cv/platform/linux/wayland_clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cv/log.hpp"
#include "cv/platform/linux/wayland_offer.hpp"
#include "cv/platform/linux/x11_targets.hpp"
#include "data-control-v1-client.h"
#include "registered_formats.hpp"

namespace cv::platform::linux_desktop {
namespace {

constexpr std::string_view kLogTarget = "cv_platform::clipboard::wayland";
// The manager's version whose device events this backend knows.
constexpr std::uint32_t kManagerVersion = 1;

class WaylandClipboard;

// How long the start waits for the compositor to answer: one that does not would otherwise hold the
// program's start for ever.
constexpr auto kCompositorAnswer = std::chrono::seconds(2);

// Rounds up, so 0.3 ms left gives a wait of 1 rather than a poll that returns at once, and a time
// already past gives 0. The 60,000 ceiling keeps the value inside poll's int; the caller works out
// the wait again on each turn.
int milliseconds_until(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// wl_display_roundtrip within a limit: whether the compositor answered everything asked so far in time.
bool roundtrip_within(wl_display* display, std::chrono::steady_clock::duration limit) {
  bool answered = false;
  wl_callback* sync = wl_display_sync(display);
  if (sync == nullptr) return false;
  static constexpr wl_callback_listener kDone{
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(sync, &kDone, &answered);
  const auto end = std::chrono::steady_clock::now() + limit;
  bool failed = false;
  while (!answered && !failed) {
    // A nonzero result means events are already queued, and they must be dispatched before this
    // thread may read the socket. They may include the answer, so the loop tests again.
    if (wl_display_prepare_read(display) != 0) {
      failed = wl_display_dispatch_pending(display) < 0;
      continue;
    }
    (void)wl_display_flush(display);
    pollfd ready{wl_display_get_fd(display), POLLIN, 0};
    const int got = ::poll(&ready, 1, milliseconds_until(end));
    if (got < 0 && errno == EINTR) {
      // A successful prepare_read must be followed by a read or a cancel; otherwise other threads
      // reading this display would wait for this one.
      wl_display_cancel_read(display);
      continue;
    }
    if (got <= 0) {
      wl_display_cancel_read(display);
      failed = true;
    } else {
      failed = wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0;
    }
  }
  // Gone before it could write to `answered` afterwards.
  wl_callback_destroy(sync);
  return answered;
}

// One offer of the compositor's; the proxy goes when the last open reading it ends.
class WaylandOffer final : public ClipboardOffer {
 public:
  // Takes over the proxy, which the destructor destroys; the display is borrowed from the
  // clipboard and used here for flushing.
  WaylandOffer(zwlr_data_control_offer_v1* proxy, wl_display* display) : proxy_(proxy), display_(display) {}
  ~WaylandOffer() override { zwlr_data_control_offer_v1_destroy(proxy_); }
  WaylandOffer(const WaylandOffer&) = delete;
  WaylandOffer& operator=(const WaylandOffer&) = delete;

  // Only while the offer is announced, on the dispatching thread, before any read.
  void add_type(std::string_view type) { types_.add(type); }

  const OfferedTypes& types() const override { return types_; }

  Transfer fetch(std::string_view type, std::size_t cap) override {
    if (!types_.contains(type)) return cv::unexpected(TransferMiss::Refused);
    int ends[2];
    // Close-on-exec keeps a child program from inheriting the write end, which would hold the pipe
    // open after the source is done.
    if (::pipe2(ends, O_CLOEXEC) != 0) return cv::unexpected(TransferMiss::Refused);
    const std::string name(type);
    zwlr_data_control_offer_v1_receive(proxy_, name.c_str(), ends[1]);
    // The request carries a copy of the write end; ours goes, so that the source's close ends the read.
    (void)wl_display_flush(display_);
    ::close(ends[1]);
    Transfer got = read_transfer(ends[0], cap);
    ::close(ends[0]);
    return got;
  }

 private:
  zwlr_data_control_offer_v1* proxy_;
  wl_display* display_;
  OfferedTypes types_;
};

class WaylandListener final : public ClipboardListener {
 public:
  explicit WaylandListener(WaylandClipboard& clipboard);
  ~WaylandListener() override;
  WaylandListener(const WaylandListener&) = delete;
  WaylandListener& operator=(const WaylandListener&) = delete;
  void run(const std::function<void()>& on_change) override;
  void stop() override;

 private:
  WaylandClipboard& clipboard_;
  // An eventfd that stop() writes to, so that a poll without a time limit can be ended from
  // another thread.
  int wake_fd_ = -1;
  std::atomic<bool> stopped_{false};
};

class WaylandClipboard final : public ClipboardService {
 public:
  WaylandClipboard(std::shared_ptr<ClipboardService> writer, wl_display* display)
      : writer_(std::move(writer)), display_(display) {}

  ~WaylandClipboard() override {
    {
      std::lock_guard lock(mutex_);
      // The offers' destructors send requests over the display, so these references are dropped
      // before it is disconnected; the proxies below are destroyed before that too.
      selection_.reset();
      announced_.clear();
    }
    if (device_) zwlr_data_control_device_v1_destroy(device_);
    if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;

  // Binds the manager and the seat and takes the selection there is now;
  // false when the compositor offers either not.
  bool connect() {
    registry_ = wl_display_get_registry(display_);
    if (!registry_) return false;
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // The first trip brings the globals, whose callbacks bind the manager and the seat; without
    // both there is no device to ask for.
    if (!roundtrip() || !manager_ || !seat_) return false;
    device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
    if (!device_) return false;
    zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
    // The device announces the selection there is at once.
    return roundtrip() && !finished_;
  }

  std::string_view backend() const override { return "wayland"; }

  ClipFormat register_format(std::string_view name) override { return formats_.add(name); }
  std::string registered_name(ClipFormat format) { return formats_.name(format); }

  std::uint32_t sequence_number() override { return sequence_.load(); }

  // The lock is held just long enough to copy the pointer. The open shares the offer, so its proxy
  // stays alive when a later selection replaces it, and a slow read does not hold up the event
  // callbacks.
  std::unique_ptr<OpenClipboard> try_open() override {
    std::shared_ptr<WaylandOffer> offer;
    {
      std::lock_guard lock(mutex_);
      offer = selection_;
    }
    return open_offer(
        std::move(offer), [this](ClipFormat format) { return registered_name(format); },
        [this] { return writer_open(); });
  }

  std::unique_ptr<ClipboardListener> listen() override { return std::make_unique<WaylandListener>(*this); }

  // Wayland does not say which client copied.
  std::optional<std::u16string> owner_image_path() override { return std::nullopt; }

  // Judged by a marker type among those offered, as the protocol names no owner; an empty
  // clipboard is not ours.
  bool owned_by_this_program() override {
    std::lock_guard lock(mutex_);
    return selection_ && selection_->types().contains(kOwnOfferTarget);
  }

  cv::expected<void, SystemError> offer_text_to_paste_keys(std::string_view text) override {
    return writer_->offer_text_to_paste_keys(text);
  }

  wl_display* display() const { return display_; }
  bool finished() const { return finished_; }
  // Whether the selection changed since the last call.
  bool take_change() { return changed_.exchange(false); }

 private:
  // The writer's open, its registered formats translated by name.
  std::unique_ptr<OpenClipboard> writer_open();

  bool roundtrip() { return roundtrip_within(display_, kCompositorAnswer); }

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto& self = *static_cast<WaylandClipboard*>(data);
    // Keeps the first manager and binds at most version 1: a compositor announcing 2 gets 1, so no
    // events arrive that kDeviceListener has no handler for.
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self.manager_) {
      self.manager_ = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
          registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, kManagerVersion)));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self.seat_) {
      // The first seat is the user's.
      self.seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
  }
  static void global_remove(void*, wl_registry*, std::uint32_t) {}

  // The types follow as events of their own, so the listener is attached at once. It gets the bare
  // pointer, which stays valid because moving the shared_ptr into announced_ leaves the object
  // where it is.
  static void data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
    auto& self = *static_cast<WaylandClipboard*>(data);
    auto offer = std::make_shared<WaylandOffer>(proxy, self.display_);
    zwlr_data_control_offer_v1_add_listener(proxy, &kOfferListener, offer.get());
    std::lock_guard lock(self.mutex_);
    self.announced_[proxy] = std::move(offer);
  }

  // A null proxy means the clipboard is empty. The shared_ptr is copied into selection_ before
  // announced_ is cleared, so the chosen offer survives, while the previous one goes unless an
  // open still holds it.
  static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
    auto& self = *static_cast<WaylandClipboard*>(data);
    {
      std::lock_guard lock(self.mutex_);
      const auto found = proxy ? self.announced_.find(proxy) : self.announced_.end();
      self.selection_ = found != self.announced_.end() ? found->second : nullptr;
      // Offers announced and not selected (the primary selection's) go.
      self.announced_.clear();
    }
    ++self.sequence_;
    self.changed_ = true;
  }

  // The compositor will send this device nothing more: connect() fails if it sees this, and run()
  // ends its loop.
  static void device_finished(void* data, zwlr_data_control_device_v1*) {
    static_cast<WaylandClipboard*>(data)->finished_ = true;
  }

  static void offered_type(void* data, zwlr_data_control_offer_v1*, const char* type) {
    if (type != nullptr) static_cast<WaylandOffer*>(data)->add_type(type);
  }

  static constexpr wl_registry_listener kRegistryListener{&global, &global_remove};
  // The null entry is the primary selection's event, which belongs to a later protocol version and
  // is not sent to a device bound at kManagerVersion.
  static constexpr zwlr_data_control_device_v1_listener kDeviceListener{&data_offer, &selection, &device_finished,
                                                                        nullptr};
  static constexpr zwlr_data_control_offer_v1_listener kOfferListener{&offered_type};

  std::shared_ptr<ClipboardService> writer_;
  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_data_control_manager_v1* manager_ = nullptr;
  zwlr_data_control_device_v1* device_ = nullptr;

  std::mutex mutex_;
  std::shared_ptr<WaylandOffer> selection_;                                         // none: empty
  std::map<zwlr_data_control_offer_v1*, std::shared_ptr<WaylandOffer>> announced_;  // not yet selected
  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<bool> changed_{false};
  std::atomic<bool> finished_{false};

  RegisteredFormats formats_;
};

// Formats the writer knows by the same names, so that what is written keeps its kind.
class TranslatedWrite final : public OpenClipboard {
 public:
  TranslatedWrite(std::unique_ptr<OpenClipboard> open, ClipboardService& writer,
                  std::function<std::string(ClipFormat)> registered_name)
      : open_(std::move(open)), writer_(writer), registered_name_(std::move(registered_name)) {}

  bool is_format_available(ClipFormat) override { return false; }
  std::optional<Bytes> read_block(ClipFormat, std::size_t) override { return std::nullopt; }
  cv::expected<void, SystemError> empty() override { return open_->empty(); }
  cv::expected<void, SystemError> set_block(ClipFormat format, Bytes block) override {
    // Registered numbers belong to the table that gave them out, so this service's number is
    // turned into its name and registered again with the writer. Numbers below kFirst pass as they
    // are.
    if (format >= RegisteredFormats::kFirst) {
      const std::string name = registered_name_(format);
      // A number without a name, or a name the writer gives 0 for, is refused instead of being
      // stored under a wrong number.
      format = name.empty() ? 0 : writer_.register_format(name);
      if (format == 0) return cv::unexpected(SystemError{3, "the format is not offered on this desktop"});
    }
    return open_->set_block(format, std::move(block));
  }

 private:
  std::unique_ptr<OpenClipboard> open_;
  ClipboardService& writer_;
  std::function<std::string(ClipFormat)> registered_name_;
};

std::unique_ptr<OpenClipboard> WaylandClipboard::writer_open() {
  auto open = writer_->try_open();
  if (!open) return nullptr;
  return std::make_unique<TranslatedWrite>(std::move(open), *writer_,
                                           [this](ClipFormat format) { return registered_name(format); });
}

WaylandListener::WaylandListener(WaylandClipboard& clipboard)
    : clipboard_(clipboard), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WaylandListener::~WaylandListener() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void WaylandListener::run(const std::function<void()>& on_change) {
  wl_display* display = clipboard_.display();
  // Without the eventfd stop() could not end the wait below, so the loop is not started.
  if (wake_fd_ < 0) return;
  while (!stopped_ && !clipboard_.finished()) {
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) return;
    (void)wl_display_flush(display);
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    // No read is made when stop() woke the poll, the poll failed or the display has no data. The
    // read is withdrawn first; then an interrupted poll is tried again and a lost connection ends
    // the loop. A plain wake goes back to the loop's test of stopped_.
    if (ready < 0 || (fds[1].revents & POLLIN) != 0 || (fds[0].revents & POLLIN) == 0) {
      wl_display_cancel_read(display);
      if (ready < 0 && errno == EINTR) continue;
      if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 || ready < 0) {
        log::warn(kLogTarget, "the compositor's connection ended");
        return;
      }
      continue;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
      log::warn(kLogTarget, "the compositor's connection ended");
      return;
    }
    if (stopped_) return;
    // Changes that queued behind this one come with it as one call.
    if (clipboard_.take_change()) on_change();
  }
}

// The flag is set before the write, so the loop that wakes finds it. The eventfd is never read, so
// it stays readable, and a stop() before run() keeps the loop from starting.
void WaylandListener::stop() {
  stopped_ = true;
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

}  // namespace

std::shared_ptr<ClipboardService> open_wayland_clipboard(std::shared_ptr<ClipboardService> writer) {
  if (!writer) return nullptr;
  // Only the session's own display: a name made up elsewhere is not ours to guess.
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  // With nullptr libwayland reads the same variable; its fallback name for an unset one cannot
  // come up after the check above.
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return nullptr;
  auto clipboard = std::make_shared<WaylandClipboard>(std::move(writer), display);
  // Returning drops the last reference, and the destructor then closes the display.
  if (!clipboard->connect()) {
    log::info(kLogTarget, "the compositor offers no data-control clipboard");
    return nullptr;
  }
  return clipboard;
}

}  // namespace cv::platform::linux_desktop
