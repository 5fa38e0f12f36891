#include "cv/platform/linux/x11_clipboard.hpp"

#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "cv/platform/linux/x11_targets.hpp"
#include "cv/platform/utf16.hpp"
#include "registered_formats.hpp"
#include "target_open_clipboard.hpp"
#include "x11_clipboard_server.hpp"
#include "xcb_connection.hpp"

namespace cv::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;

// How long an owner may stay silent before a read gives up on it: as long
// as a person waits for a busy program, a second or more per question (an
// owner writing a big answer in one request, xclip and a 20 MB picture,
// keeps the X server busy that long too). The wait runs on the watcher's
// thread and gives way to another owner's copy, which makes the answer stale.
constexpr auto kSilentOwner = 3s;
// A wait of this long is not cut short for another open of the program, so
// that ordinary reads are never broken up; after it a write or a picture
// read of the program's own ends it (the read starts again afterwards).
constexpr auto kUninterrupted = 100ms;
constexpr auto kSlice = 50ms;
// The rest of a transfer too big to keep goes on while chunks come this often.
constexpr auto kDrainChunkWait = 250ms;
// How long the rest of a transfer too big to keep is taken and thrown away.
constexpr auto kDrainLimit = 3s;
// An open waits this long for another open of the program to end.
constexpr auto kOpenWait = 25ms;
constexpr std::size_t kTargetsCap = 64 * 1024;

class X11Clipboard;

// Why a conversion gave nothing.
enum class Miss {
  Refused,    // the owner has no such target, or the answer was unreadable
  TooLarge,   // over the cap
  NoAnswer,   // the owner stayed silent
  Overtaken,  // another program took the clipboard
  GaveWay,    // another open of the program's own wants the clipboard
};
using Answer = cv::expected<Bytes, Miss>;

class X11Listener final : public ClipboardListener {
 public:
  explicit X11Listener(X11Clipboard& clipboard) : clipboard_(clipboard) {}
  void run(const std::function<void()>& on_change) override;
  void stop() override;

 private:
  X11Clipboard& clipboard_;
  std::atomic<bool> stopped_{false};
};

class X11Clipboard final : public ClipboardService {
 public:
  X11Clipboard(std::unique_ptr<XcbConnection> reader, std::unique_ptr<XcbConnection> events, std::uint8_t first_event)
      : reader_(std::move(reader)), events_(std::move(events)), first_xfixes_event_(first_event) {
    window_ = reader_->create_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
    wake_window_ = events_->create_window(XCB_EVENT_MASK_NO_EVENT);
    clipboard_ = reader_->atom("CLIPBOARD");
    property_ = reader_->atom("CV_CLIPBOARD_0");
    // The reading connection hears of owner changes as well, in order with
    // the owners' answers: a change that comes before an answer happened
    // before it was given.
    xcb_xfixes_select_selection_input(reader_->get(), window_, clipboard_, kOwnerChanges);
    xcb_flush(reader_->get());
  }

  static constexpr std::uint32_t kOwnerChanges = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                 XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                 XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;

  std::string_view backend() const override { return "x11"; }

  ClipFormat register_format(std::string_view name) override { return formats_.add(name); }
  std::string registered_name(ClipFormat format) { return formats_.name(format); }

  std::uint32_t sequence_number() override {
    // Owner changes still queued count too, so a capture sees at once that
    // the content moved on again.
    while (XcbEvent event{xcb_poll_for_event(events_->get())}) count(*event);
    return sequence_.load();
  }

  bool is_owner_change(const xcb_generic_event_t& event) const {
    return event_type(event) == first_xfixes_event_ + XCB_XFIXES_SELECTION_NOTIFY;
  }

  // True for an owner change, which it counts.
  bool count(const xcb_generic_event_t& event) {
    if (!is_owner_change(event)) return false;
    const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify.owner != XCB_WINDOW_NONE) ++takes_;
    // A program that sets no owner gave the clipboard up on purpose; the
    // other two kinds say that the owner's window or connection ended.
    owner_went_away_ = notify.subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
    ++sequence_;
    return true;
  }

  std::uint32_t owner_takes() override {
    (void)sequence_number();
    return takes_.load();
  }

  bool lost_its_owner() override {
    (void)sequence_number();
    return owner_went_away_.load() && current_owner() == XCB_WINDOW_NONE;
  }

  bool owned_by_this_program() override {
    xcb_window_t ours = XCB_WINDOW_NONE;
    {
      std::lock_guard lock(server_mutex_);
      if (!server_) return false;  // the program never wrote
      ours = server_->window();
    }
    return current_owner() == ours;
  }

  // None also when the server does not answer.
  xcb_window_t current_owner() {
    xcb_connection_t* c = reader_->get();
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr));
    return owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
  }

  cv::expected<void, SystemError> offer_text_to_paste_keys(std::string_view text) override {
    X11ClipboardServer* serving = server();
    if (serving == nullptr) return cv::unexpected(SystemError{1, "cannot serve PRIMARY"});
    return serving->offer_primary_text(text);
  }

  XcbConnection& events() { return *events_; }
  // A window of the events connection: a message sent to it ends that connection's wait.
  xcb_window_t wake_window() const { return wake_window_; }

  std::unique_ptr<OpenClipboard> try_open() override;

  std::unique_ptr<ClipboardListener> listen() override { return std::make_unique<X11Listener>(*this); }

  std::optional<std::u16string> owner_image_path() override;

  // The reading side, for one open at a time.
  // `type`, when given, receives the type of the answer.
  Answer convert(xcb_atom_t target, std::size_t cap, xcb_atom_t* type = nullptr);
  cv::expected<std::set<xcb_atom_t>, Miss> targets();
  xcb_atom_t atom(std::string_view name) { return reader_->atom(name); }
  X11ClipboardServer* server();

  // At an open: the owner changes the reading connection has heard of up to
  // now, every one the server made before this call among them.
  std::uint32_t owner_changes_so_far();
  // Those heard of by now, without asking the server.
  std::uint32_t owner_changes_heard();
  // How many opens were made so far.
  std::uint64_t opens() const { return opens_.load(); }

 private:
  Answer read_incremental(std::uint32_t announced, std::size_t cap, xcb_atom_t* type);
  // Takes the rest of an incremental transfer that is too big, throwing it
  // away: an owner waits for each chunk to be taken before it answers anyone
  // else, so one left half-way would not answer the next read or program.
  void drain_incremental();
  // The owner's next notice that `wanted` accepts, the answer of a
  // conversion or a chunk in our property; it gives way to an owner change
  // and, past kUninterrupted, to another open of the program.
  cv::expected<XcbEvent, Miss> next_notice(const std::function<bool(const xcb_generic_event_t&)>& wanted);
  XcbEvent next_chunk(std::chrono::steady_clock::time_point deadline);
  bool is_chunk(const xcb_generic_event_t& e) const;
  bool is_wake(const xcb_generic_event_t& e) const;
  // Ends a wait of the reading connection at once (from any thread).
  void wake_reader();
  // A transfer given up on may still write into its property: later reads
  // use a fresh one.
  void abandon_property() { property_ = reader_->atom("CV_CLIPBOARD_" + std::to_string(++abandoned_)); }

  std::unique_ptr<XcbConnection> reader_;
  std::unique_ptr<XcbConnection> events_;
  std::uint8_t first_xfixes_event_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_window_t wake_window_ = XCB_WINDOW_NONE;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
  xcb_atom_t property_ = XCB_ATOM_NONE;
  unsigned abandoned_ = 0;
  std::timed_mutex open_mutex_;
  // Another open of the program waits for the one under way.
  std::atomic<bool> open_wanted_{false};
  std::atomic<std::uint64_t> opens_{0};
  std::uint32_t reader_changes_ = 0;  // under open_mutex_
  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<std::uint32_t> takes_{0};
  std::atomic<bool> owner_went_away_{false};

  RegisteredFormats formats_;

  std::mutex server_mutex_;
  std::unique_ptr<X11ClipboardServer> server_;
};

class X11OpenClipboard final : public TargetOpenClipboard {
 public:
  X11OpenClipboard(X11Clipboard& clipboard, std::unique_lock<std::timed_mutex> lock)
      : TargetOpenClipboard(kTextTargets),
        clipboard_(clipboard),
        lock_(std::move(lock)),
        changes_at_open_(clipboard.owner_changes_so_far()) {}

  ~X11OpenClipboard() override {
    // Closing ends a write: the questions the owner kept waiting are answered with every block.
    if (wrote_ != nullptr) wrote_->finish_offer();
    if (!gave_way_) return;
    // The open that asked goes first; this read starts again after it.
    const std::uint64_t opens = clipboard_.opens();
    lock_.unlock();
    for (int i = 0; i < 100 && clipboard_.opens() == opens; ++i) std::this_thread::sleep_for(1ms);
  }
  X11OpenClipboard(const X11OpenClipboard&) = delete;
  X11OpenClipboard& operator=(const X11OpenClipboard&) = delete;

  Fault fault() override { return fault_; }

  bool changed_since_open() override { return overtaken_ || clipboard_.owner_changes_heard() != changes_at_open_; }

  cv::expected<void, SystemError> empty() override {
    X11ClipboardServer* server = clipboard_.server();
    if (server == nullptr) return cv::unexpected(SystemError{1, "cannot serve CLIPBOARD"});
    wrote_ = server;
    return server->take_ownership();
  }

  cv::expected<void, SystemError> set_block(ClipFormat format, Bytes block) override {
    X11ClipboardServer* server = clipboard_.server();
    if (server == nullptr) return cv::unexpected(SystemError{1, "cannot serve CLIPBOARD"});
    return server->offer(format, clipboard_.registered_name(format), block);
  }

 private:
  bool has(std::string_view target) override {
    if (!targets_) {
      auto asked = clipboard_.targets();
      targets_ = asked ? std::move(*asked) : std::set<xcb_atom_t>{};
      if (!asked) note(asked.error());
    }
    const xcb_atom_t atom = clipboard_.atom(target);
    return atom != XCB_ATOM_NONE && targets_->contains(atom);
  }

  std::string registered_name(ClipFormat format) override { return clipboard_.registered_name(format); }

  void note(Miss miss) {
    if (miss == Miss::NoAnswer) fault_ = Fault::NoAnswer;
    else if (miss == Miss::TooLarge && fault_ == Fault::Absent) fault_ = Fault::TooLarge;
    else if (miss == Miss::Overtaken) overtaken_ = true;
    else if (miss == Miss::GaveWay) overtaken_ = gave_way_ = true;
  }

  // What the owner answers; an owner that stayed silent once, or content
  // that another program took over, is asked nothing more in this open.
  std::optional<Bytes> convert(std::string_view target, std::size_t cap, std::string* type) override {
    if (fault_ == Fault::NoAnswer || overtaken_) return std::nullopt;
    xcb_atom_t type_atom = XCB_ATOM_NONE;
    auto answer = clipboard_.convert(clipboard_.atom(target), cap, type != nullptr ? &type_atom : nullptr);
    if (!answer) {
      note(answer.error());
      return std::nullopt;
    }
    if (type != nullptr) *type = name_of_text_type(type_atom);
    return std::move(*answer);
  }

  std::string name_of_text_type(xcb_atom_t type) {
    for (const std::string_view name : {kUtf8String, kTextPlainUtf8, kTextPlain, kString, kCompoundText})
      if (clipboard_.atom(name) == type) return std::string(name);
    return {};
  }

  X11Clipboard& clipboard_;
  std::unique_lock<std::timed_mutex> lock_;
  std::uint32_t changes_at_open_;
  std::optional<std::set<xcb_atom_t>> targets_;  // asked for once, at the first question
  Fault fault_ = Fault::Absent;
  bool overtaken_ = false;
  bool gave_way_ = false;
  X11ClipboardServer* wrote_ = nullptr;  // the server this open took CLIPBOARD for
};

void X11Listener::run(const std::function<void()>& on_change) {
  xcb_connection_t* c = clipboard_.events().get();
  while (!stopped_) {
    const XcbEvent event{xcb_wait_for_event(c)};
    if (!event) return;  // the connection is gone
    if (stopped_) return;
    if (!clipboard_.count(*event)) continue;
    // Changes that queued behind this one come with it as one call.
    while (XcbEvent more{xcb_poll_for_event(c)}) clipboard_.count(*more);
    on_change();
  }
}

void X11Listener::stop() {
  stopped_ = true;
  // Sent with no event mask, the message goes to the window's own connection, whose wait it ends.
  xcb_client_message_event_t wake{};
  wake.response_type = XCB_CLIENT_MESSAGE;
  wake.format = 32;
  wake.window = clipboard_.wake_window();
  xcb_connection_t* c = clipboard_.events().get();
  xcb_send_event(c, 0, wake.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
  xcb_flush(c);
}

std::unique_ptr<OpenClipboard> X11Clipboard::try_open() {
  std::unique_lock lock(open_mutex_, std::defer_lock);
  if (!lock.try_lock()) {
    // A read waiting on a slow owner gives way (past kUninterrupted).
    open_wanted_ = true;
    wake_reader();
    if (!lock.try_lock_for(kOpenWait)) return nullptr;
  }
  open_wanted_ = false;
  ++opens_;
  return std::make_unique<X11OpenClipboard>(*this, std::move(lock));
}

void X11Clipboard::wake_reader() {
  // Sent with no event mask, the message goes to the connection that made the window.
  xcb_client_message_event_t wake{};
  wake.response_type = XCB_CLIENT_MESSAGE;
  wake.format = 32;
  wake.window = window_;
  xcb_connection_t* c = events_->get();
  xcb_send_event(c, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
  xcb_flush(c);
}

bool X11Clipboard::is_wake(const xcb_generic_event_t& e) const {
  return event_type(e) == XCB_CLIENT_MESSAGE &&
         reinterpret_cast<const xcb_client_message_event_t&>(e).window == window_;
}

std::uint32_t X11Clipboard::owner_changes_so_far() {
  // Events come before the reply to a request made after them.
  xcb_connection_t* c = reader_->get();
  const XcbReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr));
  return owner_changes_heard();
}

std::uint32_t X11Clipboard::owner_changes_heard() {
  // Other events queued here belong to reads given up on.
  while (XcbEvent event{xcb_poll_for_event(reader_->get())})
    if (is_owner_change(*event)) ++reader_changes_;
  return reader_changes_;
}

X11ClipboardServer* X11Clipboard::server() {
  std::lock_guard lock(server_mutex_);
  if (!server_) server_ = X11ClipboardServer::start();
  return server_.get();
}

cv::expected<std::set<xcb_atom_t>, Miss> X11Clipboard::targets() {
  std::set<xcb_atom_t> atoms;
  const auto list = convert(reader_->atom(kTargets), kTargetsCap);
  if (!list) {
    if (list.error() == Miss::Refused) return atoms;
    return cv::unexpected(list.error());
  }
  for (std::size_t at = 0; at + 4 <= list->size(); at += 4) {
    xcb_atom_t atom = 0;
    std::memcpy(&atom, list->data() + at, 4);  // 32-bit items come in our byte order
    atoms.insert(atom);
  }
  return atoms;
}

cv::expected<XcbEvent, Miss> X11Clipboard::next_notice(const std::function<bool(const xcb_generic_event_t&)>& wanted) {
  const auto started = std::chrono::steady_clock::now();
  bool woken = false;
  std::optional<Miss> miss;
  const auto accept = [&](const xcb_generic_event_t& e) {
    if (wanted(e)) return true;
    if (is_owner_change(e)) {
      ++reader_changes_;
      miss = Miss::Overtaken;
      return true;
    }
    if (is_wake(e)) woken = true;
    return woken && open_wanted_ && std::chrono::steady_clock::now() - started >= kUninterrupted;
  };
  // In short slices: an event that another thread's round trip on this connection read off the
  // socket waits in XCB's queue, where poll() cannot see it.
  const auto wait_until = [&](std::chrono::steady_clock::time_point end) {
    XcbEvent got;
    while (!got && !reader_->failed() && std::chrono::steady_clock::now() < end)
      got = reader_->wait_for(accept, std::min(end, std::chrono::steady_clock::now() + kSlice));
    return got;
  };
  XcbEvent event = wait_until(started + kUninterrupted);
  // A wake that came in the first stretch ends the wait now.
  if (!event && !reader_->failed() && !(woken && open_wanted_)) event = wait_until(started + kSilentOwner);
  if (event && !miss && wanted(*event)) return event;
  abandon_property();
  if (miss) return cv::unexpected(*miss);
  if (woken && open_wanted_) return cv::unexpected(Miss::GaveWay);
  return cv::unexpected(reader_->failed() ? Miss::Refused : Miss::NoAnswer);
}

Answer X11Clipboard::convert(xcb_atom_t target, std::size_t cap, xcb_atom_t* type) {
  xcb_connection_t* c = reader_->get();
  if (target == XCB_ATOM_NONE || reader_->failed()) return cv::unexpected(Miss::Refused);
  xcb_delete_property(c, window_, property_);
  xcb_convert_selection(c, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
  xcb_flush(c);
  const auto event = next_notice([&](const xcb_generic_event_t& e) {
    if (event_type(e) != XCB_SELECTION_NOTIFY) return false;
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
    return notify.requestor == window_ && notify.selection == clipboard_ && notify.target == target;
  });
  if (!event) return cv::unexpected(event.error());
  if (reinterpret_cast<const xcb_selection_notify_event_t*>(event->get())->property == XCB_ATOM_NONE)
    return cv::unexpected(Miss::Refused);  // the owner refused this target

  const auto longs = static_cast<std::uint32_t>(std::min<std::size_t>(cap / 4 + 1, UINT32_MAX));
  const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr));
  if (!reply) return cv::unexpected(Miss::Refused);
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  if (reply->type == reader_->atom(kIncr)) {
    std::uint32_t announced = 0;
    if (length >= 4) std::memcpy(&announced, value, 4);
    return read_incremental(announced, cap, type);
  }
  if (type != nullptr) *type = reply->type;
  if (reply->bytes_after > 0 || length > cap) {
    xcb_delete_property(c, window_, property_);
    return cv::unexpected(Miss::TooLarge);
  }
  return Bytes(value, value + length);
}

Answer X11Clipboard::read_incremental(std::uint32_t announced, std::size_t cap, xcb_atom_t* type) {
  xcb_connection_t* c = reader_->get();
  // The size an owner announces is at least what it will send.
  if (announced > cap) {
    drain_incremental();
    return cv::unexpected(Miss::TooLarge);
  }
  Bytes data;
  data.reserve(announced);
  for (;;) {
    const auto event = next_notice([&](const xcb_generic_event_t& e) { return is_chunk(e); });
    if (!event) return cv::unexpected(event.error());
    const std::size_t room = cap - data.size();
    const auto longs = static_cast<std::uint32_t>(std::min<std::size_t>(room / 4 + 1, UINT32_MAX));
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr));
    if (!reply) {
      abandon_property();
      return cv::unexpected(Miss::Refused);
    }
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    if (type != nullptr && data.empty()) *type = reply->type;  // each chunk carries the answer's type
    if (length == 0) return data;                              // the empty chunk ends the transfer
    if (reply->bytes_after > 0 || length > room) {
      // This chunk stays unread: deleting it asks the owner for the next.
      xcb_delete_property(c, window_, property_);
      xcb_flush(c);
      drain_incremental();
      return cv::unexpected(Miss::TooLarge);
    }
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    data.insert(data.end(), value, value + length);
  }
}

bool X11Clipboard::is_chunk(const xcb_generic_event_t& e) const {
  if (event_type(e) != XCB_PROPERTY_NOTIFY) return false;
  const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
  return notify.window == window_ && notify.atom == property_ && notify.state == XCB_PROPERTY_NEW_VALUE;
}

XcbEvent X11Clipboard::next_chunk(std::chrono::steady_clock::time_point deadline) {
  return reader_->wait_for([&](const xcb_generic_event_t& e) { return is_chunk(e); }, deadline,
                           [&](const xcb_generic_event_t& e) {
                             if (is_owner_change(e)) ++reader_changes_;
                           });
}

void X11Clipboard::drain_incremental() {
  xcb_connection_t* c = reader_->get();
  const auto give_up = std::chrono::steady_clock::now() + kDrainLimit;
  for (;;) {
    const XcbEvent event = next_chunk(std::min(give_up, std::chrono::steady_clock::now() + kDrainChunkWait));
    if (!event) break;
    // Only the chunk's size is asked for: an empty chunk ends the transfer.
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    xcb_delete_property(c, window_, property_);
    xcb_flush(c);
    if (!reply || reply->bytes_after == 0) return;
  }
  abandon_property();
}

std::optional<std::u16string> X11Clipboard::owner_image_path() {
  xcb_connection_t* c = reader_->get();
  const XcbReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
  // The owner's process, by the server's record of the window's client: not
  // every owner (xclip's window among them) publishes _NET_WM_PID.
  const xcb_res_client_id_spec_t spec{owner->owner, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  const XcbReply<xcb_res_query_client_ids_reply_t> ids(
      xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
  if (!ids) return std::nullopt;
  std::optional<std::uint32_t> pid;
  for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
        xcb_res_client_id_value_value_length(it.data) >= 1)
      pid = *xcb_res_client_id_value_value(it.data);
  }
  if (!pid || *pid == 0) return std::nullopt;
  char path[4096];
  const std::string link = "/proc/" + std::to_string(*pid) + "/exe";
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
  return utf8_to_utf16({path, static_cast<std::size_t>(length)});
}

}  // namespace

std::shared_ptr<ClipboardService> open_x11_clipboard() {
  auto reader = XcbConnection::connect();
  auto events = XcbConnection::connect();
  if (!reader || !events) return nullptr;
  xcb_connection_t* c = events->get();
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (xfixes == nullptr || xfixes->present == 0) return nullptr;
  const XcbReply<xcb_xfixes_query_version_reply_t> version(
      xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  if (!version) return nullptr;
  // X-Resource answers the owner's process; without it the owner is unknown.
  xcb_connection_t* r = reader->get();
  const XcbReply<xcb_xfixes_query_version_reply_t> reader_version(
      xcb_xfixes_query_version_reply(r, xcb_xfixes_query_version(r, 5, 0), nullptr));
  if (!reader_version) return nullptr;
  const XcbReply<xcb_res_query_version_reply_t> res(
      xcb_res_query_version_reply(r, xcb_res_query_version(r, 1, 2), nullptr));
  const xcb_window_t window = events->create_window(0);
  xcb_xfixes_select_selection_input(c, window, events->atom("CLIPBOARD"), X11Clipboard::kOwnerChanges);
  xcb_flush(c);
  return std::make_shared<X11Clipboard>(std::move(reader), std::move(events), xfixes->first_event);
}

}  // namespace cv::platform::linux_desktop
