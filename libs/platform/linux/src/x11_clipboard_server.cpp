/*
 * Serves text, images, file lists and named formats to other X11 programs for as long as this
 * process owns CLIPBOARD or PRIMARY. Callers fill `offers_`, a map from selection to target to
 * bytes, and a thread of its own answers requests from it in `serve()`. A CLIPBOARD write runs
 * `take_ownership()`, then `offer()` for each format, then `finish_offer()`; requests arriving in
 * between are held back. PRIMARY text is swapped in whole by one call. `offer_mutex_` guards the
 * offers, while held requests and running transfers belong to the serving thread alone and need no
 * lock.
 */
#include "x11_clipboard_server.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "cv/platform/clipboard_reader.hpp"
#include "cv/platform/dib.hpp"
#include "cv/platform/dropfiles.hpp"
#include "cv/platform/linux/x11_targets.hpp"
#include "cv/platform/utf16.hpp"

namespace cv::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;

// A requestor that stops taking chunks is given up after this.
constexpr auto kStaleTransfer = 5s;
// The longest a write may keep questions about CLIPBOARD waiting.
constexpr auto kComposingLimit = 1s;
// Answers above this go incrementally, in chunks of this size.
constexpr std::size_t kLargestChunk = 256 * 1024;

// Shared ownership lets an answer or a running transfer keep its bytes after a new write has
// replaced the offer.
std::shared_ptr<const Bytes> bytes_of(std::string_view text) {
  return std::make_shared<const Bytes>(text.begin(), text.end());
}

}  // namespace

X11ClipboardServer::X11ClipboardServer(std::unique_ptr<XcbConnection> connection) : connection_(std::move(connection)) {
  window_ = connection_->create_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
  clipboard_ = connection_->atom("CLIPBOARD");
  targets_ = connection_->atom(kTargets);
  incr_ = connection_->atom(kIncr);
  // The largest request, in bytes, less room for the request's own fields.
  const std::size_t largest = std::size_t{xcb_get_maximum_request_length(connection_->get())} * 4;
  // The protocol counts the limit in 4-byte units. A limit of 65535 units gives 262140 bytes and
  // so a chunk of 261116; with a much larger limit the chunk is 262144.
  chunk_ = std::min(kLargestChunk, largest > 1024 ? largest - 1024 : largest / 2);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Returns null when any step fails; the destructor copes with a server whose thread never started.
// The thread keeps a raw pointer, which stays valid when the unique_ptr is moved because the
// object itself does not move.
std::unique_ptr<X11ClipboardServer> X11ClipboardServer::start() {
  auto connection = XcbConnection::connect();
  if (!connection) return nullptr;
  auto server = std::make_unique<X11ClipboardServer>(std::move(connection));
  if (server->wake_fd_ < 0 || server->clipboard_ == XCB_ATOM_NONE) return nullptr;
  auto thread = rt::spawn_named_thread("cv-clip-serve", [raw = server.get()] { raw->serve(); });
  if (!thread) return nullptr;
  server->thread_ = std::move(*thread);
  return server;
}

X11ClipboardServer::~X11ClipboardServer() {
  // The flag goes up before the wake, so the woken loop finds it set. The descriptor is closed
  // after the join because the thread still polls it until then.
  stopping_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void X11ClipboardServer::wake() {
  if (wake_fd_ < 0) return;
  // An eventfd keeps its count until it is read, so a wake that comes just before the thread
  // enters poll still ends that poll.
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

// Asks the X server and waits for the reply. Requests on one connection are handled in order, so a
// claim sent just before is already reflected in the answer. A failed query counts as not owning.
bool X11ClipboardServer::owns(xcb_atom_t selection) {
  xcb_connection_t* c = connection_->get();
  const XcbReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
  return owner && owner->owner == window_;
}

cv::expected<void, SystemError> X11ClipboardServer::take_ownership() {
  // Waiting for a reply on this thread can move events from the socket into XCB's queue, where
  // poll on the socket cannot see them. The serving thread therefore has to be woken on each way
  // out, errors included.
  const WakeOnReturn woken{*this};
  const xcb_atom_t own = connection_->atom(kOwnOfferTarget);
  {
    std::lock_guard lock(offer_mutex_);
    offers_[clipboard_].clear();
    if (own != XCB_ATOM_NONE) offers_[clipboard_][own] = {bytes_of("1")};
    // Composing starts before ownership is claimed, so a request that comes in at once is held
    // instead of being answered from the nearly empty offer.
    composing_since_ = std::chrono::steady_clock::now();
    composing_ = true;
  }
  xcb_set_selection_owner(connection_->get(), window_, clipboard_, XCB_CURRENT_TIME);
  if (!owns(clipboard_)) return cv::unexpected(SystemError{1, "could not become the owner of CLIPBOARD"});
  return {};
}

void X11ClipboardServer::finish_offer() {
  // Cleared before the wake, so the thread finds the write finished and answers the held requests
  // in the same pass.
  composing_ = false;
  wake();
}

bool X11ClipboardServer::composing() {
  if (!composing_) return false;
  // A write never takes this long; should one, the questions are answered with what there is.
  std::lock_guard lock(offer_mutex_);
  return std::chrono::steady_clock::now() - composing_since_ < kComposingLimit;
}

// Offers one text under several targets, which share their bytes where the encoding is the same.
// "é" fits Latin-1, so `kString` and `kText` get one byte and the UTF-8 targets two; "€" does not
// fit, so `kString` is left out and `kText` carries UTF-8. An entry with no type is answered with
// the target's own atom as its type.
X11ClipboardServer::Offer X11ClipboardServer::text_offer(std::string_view text) {
  Offer offer;
  const auto add = [&](std::string_view target, std::shared_ptr<const Bytes> data, xcb_atom_t type = XCB_ATOM_NONE) {
    if (const xcb_atom_t atom = connection_->atom(target); atom != XCB_ATOM_NONE) offer[atom] = {std::move(data), type};
  };
  const auto utf8 = bytes_of(text);
  add(kUtf8String, utf8);
  add(kTextPlainUtf8, utf8);
  // Older programs (terminals in a Latin-1 locale among them) ask for Latin-1
  // or for TEXT, whose answer names its encoding.
  if (const auto latin1 = utf8_to_latin1(text)) {
    const auto bytes = bytes_of(*latin1);
    add(kString, bytes);
    add(kText, bytes, connection_->atom(kString));
  } else {
    add(kText, utf8, connection_->atom(kUtf8String));
  }
  return offer;
}

cv::expected<void, SystemError> X11ClipboardServer::offer_primary_text(std::string_view text) {
  const WakeOnReturn woken{*this};
  {
    // Built before the lock is taken, so the serving thread waits for no more than the swap.
    // Nothing is half written at any point, which is why PRIMARY needs no composing phase.
    Offer offer = text_offer(text);
    std::lock_guard lock(offer_mutex_);
    offers_[primary_] = std::move(offer);
  }
  xcb_set_selection_owner(connection_->get(), window_, primary_, XCB_CURRENT_TIME);
  if (!owns(primary_)) return cv::unexpected(SystemError{1, "could not become the owner of PRIMARY"});
  return {};
}

// Converts one format and merges it into the CLIPBOARD offer, replacing an entry with the same
// target. It checks ownership but does not claim it, so `take_ownership()` must come first.
// Malformed or unsupported input returns before the offer is touched.
cv::expected<void, SystemError> X11ClipboardServer::offer(ClipFormat format, std::string_view registered_name,
                                                          const Bytes& block) {
  const WakeOnReturn woken{*this};
  Offer added;
  const auto add = [&](std::string_view target, std::shared_ptr<const Bytes> data) {
    if (const xcb_atom_t atom = connection_->atom(target); atom != XCB_ATOM_NONE) added[atom] = {std::move(data)};
  };
  if (format == kUnicodeTextFormat) {
    std::u16string units = utf16_units(block);
    // The text ends at the first NUL, so "ab", NUL, "xy" is offered as "ab". A block without a
    // terminator is used whole.
    if (const auto nul = units.find(u'\0'); nul != std::u16string::npos) units.resize(nul);
    added = text_offer(utf16_to_utf8(units));
  } else if (format == kFileListFormat) {
    const auto names = read_dropfiles(block);
    if (!names) return cv::unexpected(SystemError{2, "the file list is malformed"});
    std::vector<std::string> paths;
    for (const auto& name : *names) paths.push_back(utf16_to_utf8(name));
    add(kGnomeCopiedFiles, bytes_of(copied_files(paths)));
    add(kUriList, bytes_of(uri_list(paths)));
  } else if (format == kDibFormat) {
    const auto bmp = dib_to_bmp(block);
    if (!bmp) return cv::unexpected(SystemError{2, "the bitmap is malformed"});
    add(kImageBmp, std::make_shared<const Bytes>(*bmp));
  } else if (registered_name == "PNG") {
    add(kImagePng, std::make_shared<const Bytes>(block));
  } else if (registered_name == kExcludeMonitorFormatName) {
    // The desktop's form of the marker, which other history keepers read.
    add(kPasswordManagerHint, std::make_shared<const Bytes>(block));
  } else if (!registered_name.empty()) {
    // Other registered formats keep their name as the target and their bytes unchanged.
    add(registered_name, std::make_shared<const Bytes>(block));
  } else {
    return cv::unexpected(SystemError{3, "the format is not offered on this desktop"});
  }
  {
    std::lock_guard lock(offer_mutex_);
    // Merged entry by entry, because the formats of one write arrive in separate calls and must
    // add up.
    for (auto& [target, served] : added) offers_[clipboard_][target] = std::move(served);
  }
  if (!owns(clipboard_)) return cv::unexpected(SystemError{1, "another program took CLIPBOARD over"});
  return {};
}

// Each pass answers held requests whose wait is over, empties the event queue, flushes, checks for
// the end, drops stalled transfers and then sleeps.
void X11ClipboardServer::serve() {
  xcb_connection_t* c = connection_->get();
  for (;;) {
    if (!held_.empty() && !composing()) {
      for (const XcbEvent& waited : held_)
        answer(*reinterpret_cast<const xcb_selection_request_event_t*>(waited.get()));
      held_.clear();
    }
    // The queue must be drained before sleeping, since poll reports the socket and not events XCB
    // has already read.
    while (XcbEvent event{xcb_poll_for_event(c)}) {
      switch (event_type(*event)) {
        case XCB_SELECTION_REQUEST: {
          const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
          // Moving the event into `held_` keeps its memory alive until the request is answered.
          if (request.selection == clipboard_ && composing()) held_.push_back(std::move(event));
          else answer(request);
          break;
        }
        case XCB_SELECTION_CLEAR: {
          // A clear may be older than a write that took the selection back since.
          const xcb_atom_t selection = reinterpret_cast<const xcb_selection_clear_event_t*>(event.get())->selection;
          if (!owns(selection)) {
            std::lock_guard lock(offer_mutex_);
            // Transfers already under way go on, as each holds its own share of the data.
            offers_.erase(selection);
          }
          break;
        }
        case XCB_PROPERTY_NOTIFY: step(*reinterpret_cast<const xcb_property_notify_event_t*>(event.get())); break;
        default: break;  // errors of requestors that vanished, and the like
      }
    }
    xcb_flush(c);
    if (stopping_ || connection_->failed()) return;
    drop_stale_transfers();
    // The wait is 10 ms while requests are held, because the composing limit can pass without any
    // event. It is one second while transfers run, so that stalled ones are noticed, and otherwise
    // lasts until the socket or a wake ends it.
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    ::poll(fds, 2, !held_.empty() ? 10 : transfers_.empty() ? -1 : 1000);
    if ((fds[1].revents & POLLIN) != 0) {
      // Reading resets the count, so several wakes cost one pass. Left unread, it would make every
      // later poll return at once.
      std::uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
    }
  }
}

// Writes the data to the requestor's property and then notifies it. A request that cannot be met
// still gets a notification, with no property named, which is how a refusal is told.
void X11ClipboardServer::answer(const xcb_selection_request_event_t& request) {
  xcb_connection_t* c = connection_->get();
  // Obsolete requestors name no property; the target's name stands in.
  const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
  xcb_atom_t answered = XCB_ATOM_NONE;
  std::shared_ptr<const Bytes> data;
  xcb_atom_t type = request.target;
  std::vector<xcb_atom_t> targets;
  {
    // Held just long enough to copy a pointer or the target list; the round trips to the X server
    // below happen without it.
    std::lock_guard lock(offer_mutex_);
    const auto offer = offers_.find(request.selection);
    if (offer != offers_.end() && request.owner == window_) {
      if (request.target == targets_) {
        // The list names its own target too, so it is never empty for this question, and the test
        // below can tell it from a data request by that.
        targets.push_back(targets_);
        for (const auto& [target, served] : offer->second) targets.push_back(target);
      } else if (const auto found = offer->second.find(request.target); found != offer->second.end()) {
        data = found->second.data;
        if (found->second.type != XCB_ATOM_NONE) type = found->second.type;
      }
    }
  }
  if (!targets.empty()) {
    // The length counts 32-bit atoms, not bytes. The request is checked because the requestor's
    // window may be gone, in which case `answered` stays empty.
    const auto cookie = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                                    XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(targets.size()),
                                                    targets.data());
    if (XcbReply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}; !error) answered = property;
  } else if (data && data->size() <= chunk_) {
    const auto cookie = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                                    static_cast<std::uint32_t>(data->size()), data->data());
    if (XcbReply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}; !error) answered = property;
  } else if (data) {
    // Incrementally: the size first, then a chunk each time the requestor
    // deletes the property, and an empty chunk at the end.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The watch is requested before the property is written, so the requestor's deletion of it
    // cannot be missed.
    const auto watch = xcb_change_window_attributes_checked(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
    // The announced size is a 32-bit field, so larger data is announced as the maximum; the empty
    // last chunk marks the real end.
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data->size(), UINT32_MAX));
    const auto cookie = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1,
                                                    &size);
    const XcbReply<xcb_generic_error_t> watch_error{xcb_request_check(c, watch)};
    const XcbReply<xcb_generic_error_t> error{xcb_request_check(c, cookie)};
    if (!watch_error && !error) {
      answered = property;
      transfers_[{request.requestor, property}] = {data, type, 0, std::chrono::steady_clock::now()};
    }
  }
  // The notification is 32 bytes on the wire, more than XCB's struct.
  char wire[32] = {};
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = answered;
  std::memcpy(wire, &notify, sizeof notify);
  // Sent after the property is in place, since the requestor reads it on this event. With an empty
  // event mask it goes to the client that created the window.
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire);
  xcb_flush(c);
}

// Sends the next chunk of a transfer. With chunks of 262144 bytes, 600000 bytes go as 262144,
// 262144, 75712 and then 0, one for each deletion.
void X11ClipboardServer::step(const xcb_property_notify_event_t& notify) {
  // The server's own writes raise this event as well, with the new-value state, and must not
  // advance the transfer.
  if (notify.state != XCB_PROPERTY_DELETE) return;
  const auto found = transfers_.find({notify.window, notify.atom});
  if (found == transfers_.end()) return;
  xcb_connection_t* c = connection_->get();
  Transfer& transfer = found->second;
  const std::size_t left = transfer.data->size() - transfer.offset;
  const std::size_t chunk = std::min(left, chunk_);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify.window, notify.atom, transfer.type, 8,
                      static_cast<std::uint32_t>(chunk), transfer.data->data() + transfer.offset);
  transfer.offset += chunk;
  transfer.last_step = std::chrono::steady_clock::now();
  if (chunk == 0) {
    transfers_.erase(found);
    bool more = false;
    // One requestor can have transfers on several properties, but the event mask covers its whole
    // window, so the watch ends with the last of them.
    for (const auto& [key, t] : transfers_) more = more || key.first == notify.window;
    if (!more) {
      const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(c, notify.window, XCB_CW_EVENT_MASK, &none);
    }
  }
  xcb_flush(c);
}

void X11ClipboardServer::drop_stale_transfers() {
  const auto now = std::chrono::steady_clock::now();
  // Age counts from the last chunk, not from the start, so a slow requestor that keeps reading is
  // never cut off.
  std::erase_if(transfers_, [&](const auto& entry) { return now - entry.second.last_step > kStaleTransfer; });
}

}  // namespace cv::platform::linux_desktop
