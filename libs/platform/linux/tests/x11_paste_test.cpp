// Paste-back's X11 backend against a real X server (run under Xvfb by the
// script). The test owns the window the keys are meant for and, where a
// raise must be answered, plays the window manager on a connection of its own.
#include "cv/platform/linux/x11_paste.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cv/platform/linux/x11_handles.hpp"
#include "cv/rt/runtime.hpp"

// Last: Xlib's macros (None among them) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace cv::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Two connections are in play: `display` owns the target and receives its events, while `paste`
// opens its own. What one does is visible to the other only once the server has handled it, hence
// the XSync after each change.
class PasteDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display) << "no X display; run this program under Xvfb";
    ASSERT_TRUE(paste) << "the backend found no display";
    root = DefaultRootWindow(display.get());
    active = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    target = XCreateSimpleWindow(display.get(), root, 0, 0, 40, 30, 0, 0, 0);
    // Key events reach this connection only because it selects them here; keys_seen() reads them
    // from its queue.
    XSelectInput(display.get(), target, KeyPressMask | KeyReleaseMask);
    // Without a window manager the map is carried out at once, so the
    // window is viewable once the server has this request.
    XMapWindow(display.get(), target);
    XSync(display.get(), False);
  }
  void TearDown() override {
    if (!display) return;
    // Both the property and the focus are shared by the whole server. They are reset before the
    // target goes, so the next test starts with nothing published and no focus on a dead window.
    XDeleteProperty(display.get(), root, active);
    XSetInputFocus(display.get(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XDestroyWindow(display.get(), target);
    XSync(display.get(), False);
  }

  void focus_target() {
    // The server refuses focus to a window that is not viewable, so this relies on the map done in
    // SetUp.
    XSetInputFocus(display.get(), target, RevertToPointerRoot, CurrentTime);
    XSync(display.get(), False);
  }

  // The target's key events, "down Insert shift": what went down or up, and
  // the modifiers held at that moment. Waits for up to `expected` of them.
  Lines keys_seen(std::size_t expected) {
    Lines seen;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // Ends when enough events have come or after two seconds, whichever is first. The inner loop
    // drains the whole queue, so the result can hold more than `expected`, and a surplus event
    // then fails the caller's comparison.
    while (seen.size() < expected && std::chrono::steady_clock::now() < deadline) {
      XSync(display.get(), False);
      while (XPending(display.get()) > 0) {
        XEvent event;
        XNextEvent(display.get(), &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        std::string line = event.type == KeyPress ? "down " : "up ";
        // Index 0 is the key's unshifted symbol, so the name stays the same whatever modifiers are
        // down.
        const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
        line += name ? name : "?";
        // X reports the state from just before the event: the press of Shift itself shows no
        // shift, while its release still does.
        if (event.xkey.state & ShiftMask) line += " shift";
        if (event.xkey.state & ControlMask) line += " control";
        seen.push_back(std::move(line));
      }
      if (seen.size() < expected) std::this_thread::sleep_for(5ms);
    }
    return seen;
  }

  DisplayHandle display = open_display();
  std::unique_ptr<PasteService> paste = open_x11_paste();
  ::Window root = 0;
  ::Window target = 0;
  Atom active = None;
};

// Plays the window manager for one raise: takes the root's redirect, as a
// manager does, and answers the first _NET_ACTIVE_WINDOW request it gets by
// making that window the active and focused one, or leaves it be.
class WindowManager {
 public:
  // The thread starts last, after the atom and the event selection are in place. A raise made once
  // the constructor has returned therefore finds a listener, and from then on only the thread uses
  // this connection.
  explicit WindowManager(bool brings_forward) : brings_forward_(brings_forward) {
    root_ = DefaultRootWindow(display_.get());
    active_ = XInternAtom(display_.get(), "_NET_ACTIVE_WINDOW", False);
    // The server lets just one client hold the redirect on a window, so two of these cannot
    // overlap, and no real window manager may run on the same server.
    XSelectInput(display_.get(), root_, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display_.get(), False);
    thread_ = std::thread([this] { serve(); });
  }
  ~WindowManager() {
    // Destroying a thread that is still joinable would end the program. If no request came, this
    // waits out the rest of the three seconds.
    if (thread_.joinable()) thread_.join();
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // "window W from source S": the request that came, after the thread ended.
  std::string request() {
    // Joining first makes it sound to read what the thread wrote. A second call finds nothing to
    // join and returns the same text.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void serve() {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    pollfd fd{ConnectionNumber(display_.get()), POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
      // Xlib may already have read events into its own queue, where poll() cannot see them, so the
      // queue is emptied before the socket is waited on. The 20 ms limit on that wait lets the
      // deadline be checked again.
      while (XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        // The redirect also brings events about the root's other children, such as map requests;
        // those are dropped.
        if (event.type != ClientMessage || event.xclient.message_type != active_) continue;
        const ::Window window = event.xclient.window;
        request_ = "window " + std::to_string(window) + " from source " + std::to_string(event.xclient.data.l[0]);
        if (brings_forward_) {
          const long published = static_cast<long>(window);
          XChangeProperty(display_.get(), root_, active_, XA_WINDOW, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&published), 1);
          XSetInputFocus(display_.get(), window, RevertToPointerRoot, CurrentTime);
          // Both changes are in force before the thread ends, so whoever joins it sees the window
          // active and focused.
          XSync(display_.get(), False);
        }
        return;
      }
      (void)::poll(&fd, 1, 20);
    }
  }

  DisplayHandle display_ = open_display();
  ::Window root_ = 0;
  Atom active_ = None;
  bool brings_forward_;
  // Stays "none" when no request arrives in time, which shows up plainly in a failed comparison.
  std::string request_ = "none";
  std::thread thread_;
};

TEST_F(PasteDesktop, AWindowIsOneTheServerStillKnows) {
  const ::Window gone = XCreateSimpleWindow(display.get(), root, 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display.get(), gone);
  // Without this the backend could ask about the window before the server has destroyed it.
  XSync(display.get(), False);
  struct Case {
    std::string name;
    WindowHandle window;
    bool is_window;
  };
  // X ids fit in 32 bits. The last handle, 1 << 33, has only zeros in its low 32 bits, so cutting
  // it down would turn it into window 0 instead of an id to look up.
  const Case cases[] = {
      {"a mapped window", target, true},
      {"a window that was destroyed", gone, false},
      {"no window", 0, false},
      {"a handle beyond what X11 can name", WindowHandle{1} << 33, false},
  };
  for (const Case& c : cases) EXPECT_EQ(paste->is_window(c.window), c.is_window) << c.name;
}

TEST_F(PasteDesktop, TheForegroundIsTheActiveWindowTheManagerPublishes) {
  EXPECT_EQ(paste->foreground_window(), 0u) << "nothing published";
  const long published = static_cast<long>(target);
  XChangeProperty(display.get(), root, active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&published), 1);
  XSync(display.get(), False);
  EXPECT_EQ(paste->foreground_window(), target);
}

TEST_F(PasteDesktop, ARaiseAsksTheManagerAsAPagerDoes) {
  // The manager has to exist before the raise, as the request would otherwise find nobody
  // listening. Given false, it records the request and changes nothing.
  WindowManager manager(false);
  paste->raise(target);
  EXPECT_EQ(manager.request(), "window " + std::to_string(target) + " from source 2");
}

TEST_F(PasteDesktop, TheKeysReachTheFocusedWindowInTheirOrder) {
  struct Case {
    std::string name;
    PasteKeys keys;
    Lines seen;
  };
  // Each chord is four events: modifier down, key down, key up, modifier up. The modifier is thus
  // held around both events of the key.
  const Case cases[] = {
      {"text: Shift+Insert",
       PasteKeys::ShiftInsert,
       {"down Shift_L", "down Insert shift", "up Insert shift", "up Shift_L shift"}},
      {"pictures and files: Ctrl+V",
       PasteKeys::CtrlV,
       {"down Control_L", "down v control", "up v control", "up Control_L control"}},
  };
  focus_target();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The return value counts the key events sent, four for either chord.
    EXPECT_EQ(paste->send(key_events(c.keys)), 4);
    EXPECT_EQ(keys_seen(4), c.seen);
    // held() is true when any one of the modifiers asked about is down, so asking for all four
    // catches whichever was left.
    EXPECT_FALSE(paste->held({.ctrl = true, .alt = true, .shift = true, .super = true})) << "a key was left down";
  }
}

TEST_F(PasteDesktop, HeldModifiersFollowTheKeyboard) {
  struct Case {
    std::string name;
    KeySym pressed;
    Modifiers asked;
    bool held;
  };
  // One match is enough: with only Alt down, asking for Alt and Super gives true. A modifier that
  // is down but not asked about gives false, as does asking for none.
  const Case cases[] = {
      {"Control down, Control asked", XK_Control_L, {.ctrl = true}, true},
      {"Control down, Shift asked", XK_Control_L, {.shift = true}, false},
      {"Alt down, the hotkey's Super and Alt asked", XK_Alt_L, {.alt = true, .super = true}, true},
      {"Super down, Super asked", XK_Super_L, {.super = true}, true},
      {"Shift down, nothing asked", XK_Shift_L, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyCode code = XKeysymToKeycode(display.get(), c.pressed);
    // Code 0 means the keyboard has no key for this symbol, so there would be nothing to press.
    ASSERT_NE(code, 0);
    XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
    XSync(display.get(), False);
    EXPECT_EQ(paste->held(c.asked), c.held);
    // The press is made on the server's keyboard and would carry over into the next case. The
    // check before it is an EXPECT, so the release happens even when that check fails.
    XTestFakeKeyEvent(display.get(), code, False, CurrentTime);
    XSync(display.get(), False);
    EXPECT_FALSE(paste->held(c.asked)) << "after the release";
  }
}

TEST_F(PasteDesktop, APasteBringsTheWindowForwardThroughTheManagerAndPressesTheKeysInIt) {
  struct Case {
    std::string name;
    bool brings_forward;
    cv::expected<void, std::string> outcome;
    Lines seen;
  };
  const Case cases[] = {
      {"the manager brings it forward",
       true,
       {},
       {"down Shift_L", "down Insert shift", "up Insert shift", "up Shift_L shift"}},
      {"the manager leaves it behind", false, cv::unexpected(std::string(paste_text::kNotInFront)), {}},
  };
  rt::Runtime runtime({.worker_threads = 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves the target active and focused. Without this reset the second would
    // find it in front already, though its manager does nothing.
    XDeleteProperty(display.get(), root, active);
    XSetInputFocus(display.get(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display.get(), False);
    // Made anew in each pass and gone at its end, which frees the redirect for the next one.
    WindowManager manager(c.brings_forward);
    auto pasted = runtime.block_on([&] { return paste_into(runtime, *paste, target, PasteKeys::ShiftInsert, {}); });
    // Two layers: this checks that the run gave a result at all, and the next line compares the
    // paste's own outcome, success or an error text.
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, c.outcome);
    EXPECT_EQ(manager.request(), "window " + std::to_string(target) + " from source 2");
    EXPECT_EQ(keys_seen(c.seen.size()), c.seen);
  }
}

// The sockets this process holds now, by descriptor.
std::set<int> open_sockets() {
  std::set<int> sockets;
  std::error_code ec;
  // With the error code given, a directory that cannot be opened yields an empty set instead of an
  // exception. The entries are descriptor numbers, so stoi can read them.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::stoi(entry.path().filename().string());
    struct stat st {};
    // The listing includes the descriptor that reads the directory itself; it is not a socket, so
    // it drops out here.
    if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) sockets.insert(fd);
  }
  return sockets;
}

// What a server that went away leaves: reads end, so XCB marks the connection
// failed. Only reading is cut, as a write to a closed socket would raise SIGPIPE
// in the test.
TEST_F(PasteDesktop, AConnectionThatBrokeSendsNoKeyAndCountsNone) {
  // The backend does not hand out its descriptor, so it is found by difference: with {3, 4} before
  // and {3, 4, 5} after, it is 5.
  const std::set<int> before = open_sockets();
  std::unique_ptr<PasteService> cut = open_x11_paste();
  ASSERT_TRUE(cut);
  std::vector<int> added;
  for (int fd : open_sockets())
    if (!before.contains(fd)) added.push_back(fd);
  // Fatal, because with any other count the shutdown below could hit the wrong socket or read an
  // empty vector.
  ASSERT_EQ(added.size(), 1u) << "the backend's own connection";
  ASSERT_EQ(::shutdown(added.front(), SHUT_RD), 0);

  // With the target focused, a key that did get through would land where keys_seen() looks.
  focus_target();
  EXPECT_EQ(cut->send(key_events(PasteKeys::ShiftInsert)), 0);
  // Asking for one event makes this wait the full two seconds, which gives a stray key time to
  // arrive.
  EXPECT_EQ(keys_seen(1), Lines{});
  EXPECT_FALSE(cut->is_window(target)) << "nothing is known over a broken connection";
}

// WM_CLASS comes from the window's own program.
TEST(TerminalClass, TerminalsAreToldByTheirWindowsClass) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string wm_class;
    bool terminal;
  };
  // The property holds two strings, instance then class, each closed by a NUL. The s suffix keeps
  // those NULs, where a plain C string would stop at the first. Either part can identify a
  // terminal, as "main" with "kitty" shows, but it must match as a whole name.
  const Case cases[] = {
      {"xterm", "xterm\0XTerm\0"s, true},
      {"GNOME Terminal", "gnome-terminal-server\0Gnome-terminal\0"s, true},
      {"Konsole", "konsole\0konsole\0"s, true},
      {"Xfce's terminal", "xfce4-terminal\0Xfce4-terminal\0"s, true},
      {"by its class alone", "main\0kitty\0"s, true},
      {"a text editor", "gedit\0Gedit\0"s, false},
      {"a file manager", "org.gnome.Nautilus\0org.gnome.Nautilus\0"s, false},
      {"a name that only starts like one", "stellarium\0Stellarium\0"s, false},
      {"no class", ""s, false},
      {"no ending NUL", "xterm"s, true},
      {"only NULs", "\0\0\0"s, false},
      {"bytes that are no text", "\xff\xfe\0\x80"s, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_terminal_class(c.wm_class), c.terminal) << c.name;
}

}  // namespace
}  // namespace cv::platform::linux_desktop
