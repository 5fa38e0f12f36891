// A small clipboard owner for the X11 tests: owns CLIPBOARD and offers the
// targets on its command line, the way another desktop program would, then
// says "ready" on standard output and serves until another owner takes over
// or it is ended.
//
// usage: cv_clip_owner_fixture [--incr-chunk N] [--silent] [--as TYPE] TARGET:TEXT | TARGET@FILE ...
//   (a target's name holds neither ":" nor "@"; a file's content may hold NUL bytes)
//   --incr-chunk N  answers longer than N bytes go incrementally, N bytes a chunk
//   --silent        owns CLIPBOARD but never answers
//   --answer-after MS  answers every target but TARGETS only after MS milliseconds, as an
//                   owner whose big answer keeps the X server busy (xclip and 20 MB)
//   --targets-after MS  says "asked" when asked for its TARGETS and answers MS milliseconds
//                   later, as a busy program
//   --each-after MS answers every question, TARGETS too, MS milliseconds after it came, and
//                   says "answered N" after each, N the monotonic clock's microseconds
//   --take-on-signal  says "waiting" and takes CLIPBOARD only once it gets SIGUSR1
//   --as TYPE       the next target is answered with this type (else its own name),
//                   as an owner answers TEXT in the encoding it chose
#include <signal.h>
#include <time.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                                      nullptr);
  const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return a;
}

struct Transfer {
  const std::string* data;
  xcb_atom_t type;
  std::size_t offset;
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t chunk = 0;
  bool silent = false;
  std::chrono::milliseconds answer_after{0};
  std::chrono::milliseconds targets_after{0};
  std::chrono::milliseconds each_after{0};
  bool take_on_signal = false;
  std::map<std::string, std::string> offered;
  std::map<std::string, std::string> answered_as;
  std::string next_type;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--incr-chunk" && i + 1 < argc) {
      chunk = std::stoul(argv[++i]);
    } else if (arg == "--answer-after" && i + 1 < argc) {
      answer_after = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (arg == "--targets-after" && i + 1 < argc) {
      targets_after = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (arg == "--each-after" && i + 1 < argc) {
      each_after = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (arg == "--take-on-signal") {
      take_on_signal = true;
    } else if (arg == "--silent") {
      silent = true;
    } else if (arg == "--as" && i + 1 < argc) {
      next_type = argv[++i];
    } else if (const auto eq = arg.find(':'); eq != std::string::npos) {
      offered[arg.substr(0, eq)] = arg.substr(eq + 1);
      if (!next_type.empty()) answered_as[arg.substr(0, eq)] = std::exchange(next_type, {});
    } else if (const auto at = arg.find('@'); at != std::string::npos) {
      std::ifstream in(arg.substr(at + 1), std::ios::binary | std::ios::ate);
      std::string content(static_cast<std::size_t>(in.tellg()), '\0');
      in.seekg(0).read(content.data(), static_cast<std::streamsize>(content.size()));
      offered[arg.substr(0, at)] = std::move(content);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
  const xcb_atom_t targets = atom(c, "TARGETS");
  const xcb_atom_t incr = atom(c, "INCR");
  std::map<xcb_atom_t, const std::string*> by_atom;
  std::map<xcb_atom_t, xcb_atom_t> type_of;
  for (const auto& [name, value] : offered) {
    by_atom[atom(c, name)] = &value;
    const auto as = answered_as.find(name);
    type_of[atom(c, name)] = atom(c, as == answered_as.end() ? name : as->second);
  }
  if (take_on_signal) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    xcb_flush(c);
    std::printf("waiting\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&usr1, &signal);
  }
  xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
  auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
  if (!owner || owner->owner != window) return 1;
  std::free(owner);
  std::printf("ready\n");
  std::fflush(stdout);

  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const int type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_CLEAR) break;
    if (type == XCB_SELECTION_REQUEST && !silent) {
      const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
      xcb_atom_t property = request->property;
      std::this_thread::sleep_for(each_after);
      if (request->target == targets && targets_after.count() > 0) {
        std::printf("asked\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(targets_after);
      }
      if (request->target == targets) {
        std::vector<xcb_atom_t> list{targets};
        for (const auto& [a, value] : by_atom) list.push_back(a);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(list.size()), list.data());
      } else if (const auto found = by_atom.find(request->target); found != by_atom.end()) {
        std::this_thread::sleep_for(answer_after);
        const std::string& value = *found->second;
        const xcb_atom_t answer_type = type_of[request->target];
        if (chunk != 0 && value.size() > chunk) {
          const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
          const auto size = static_cast<std::uint32_t>(value.size());
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &size);
          transfers[{request->requestor, property}] = {&value, answer_type, 0};
        } else {
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, answer_type, 8,
                              static_cast<std::uint32_t>(value.size()), value.data());
        }
      } else {
        property = XCB_ATOM_NONE;
      }
      char wire[32] = {};
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = request->time;
      notify.requestor = request->requestor;
      notify.selection = request->selection;
      notify.target = request->target;
      notify.property = property;
      std::memcpy(wire, &notify, sizeof notify);
      xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, wire);
      if (each_after.count() > 0) {
        xcb_flush(c);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("answered %lld\n", static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
        std::fflush(stdout);
      }
    }
    if (type == XCB_PROPERTY_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      const auto found = transfers.find({notify->window, notify->atom});
      if (notify->state == XCB_PROPERTY_DELETE && found != transfers.end()) {
        Transfer& t = found->second;
        const std::size_t n = std::min(chunk, t.data->size() - t.offset);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify->window, notify->atom, t.type, 8,
                            static_cast<std::uint32_t>(n), t.data->data() + t.offset);
        t.offset += n;
        if (n == 0) transfers.erase(found);
      }
    }
    std::free(event);
    xcb_flush(c);
  }
  xcb_disconnect(c);
  return 0;
}
