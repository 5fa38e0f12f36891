// The desktop facts against a real session bus and X server (run under Xvfb and a bus of its own
// by the script): a StatusNotifier watcher of the test's own answers the host question as it is
// told, and the test owns the screen's system-tray selection as an older tray does.
#include "cv/platform/linux/desktop_facts.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// Last: Xlib's macros (None among them) would break the headers above.
#include <X11/Xlib.h>

#include "stand_in_bus_name.hpp"

namespace cv::platform::linux_desktop {
namespace {

// The two descriptions differ in the property's type alone, b here and s in the next, so for Yes,
// No and Text the declared type matches the variant that get_property returns.
constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "</interface></node>";
constexpr const char* kTextXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<property name='IsStatusNotifierHostRegistered' type='s' access='read'/>"
    "</interface></node>";

// Opens a connection of its own instead of sharing the process-wide one, so the watcher and the
// client are separate peers with separate unique names. Null means that the address is not set or
// that connecting failed; otherwise the caller owns the reference.
GDBusConnection* connect_to_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) g_error_free(error);
  return bus;
}

// A watcher on a connection of its own, whose property answers come from its own thread; a
// silent one never runs that thread, so calls to it wait until their limit.
class StandInWatcher {
 public:
  // Yes and No are booleans, Text is a string under a property declared as one. Silent still
  // registers the object and asks for the name, so a caller finds a watcher that does not reply,
  // which is another case than finding none.
  enum class Answer { Yes, No, Text, Silent };

  explicit StandInWatcher(Answer answer) : answer_(answer) {
    context_ = g_main_context_new();
    // Gio delivers an object's calls in the context that was thread default when the object was
    // registered. Without this push they would go to the caller's context and not to the one that
    // thread_ runs.
    g_main_context_push_thread_default(context_);
    connection_ = connect_to_session_bus();
    if (connection_ != nullptr) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(answer == Answer::Text ? kTextXml : kWatcherXml, nullptr);
      // Just the getter is filled in: the interface declares no method, and its property is
      // read-only.
      static const GDBusInterfaceVTable vtable{nullptr, &StandInWatcher::get_property, nullptr, {}};
      registration_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0],
                                                        &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      // Asked for after the object is registered, so a client that sees the name on the bus also
      // finds the object behind it.
      owns_ = testing::request_bus_name(connection_, "org.kde.StatusNotifierWatcher");
    }
    // Must come before the thread starts: a context belongs to one thread at a time, and the
    // thread pushes the same one for itself.
    g_main_context_pop_thread_default(context_);
    if (answer != Answer::Silent) {
      loop_ = g_main_loop_new(context_, FALSE);
      thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
      });
    }
  }

  // The thread is joined before the object is unregistered, so no getter is still running on this
  // watcher while it is taken apart. A null loop_ means Silent, where there is no thread to join.
  ~StandInWatcher() {
    if (loop_ != nullptr) {
      g_main_loop_quit(loop_);
      thread_.join();
      g_main_loop_unref(loop_);
    }
    if (connection_ != nullptr) {
      if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    // What the registration left queued for the context goes with it.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }

  // False also when there was no connection. Tests assert it first, since otherwise another owner
  // of the name could be the one answering.
  bool owns_the_name() const { return owns_; }

 private:
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                gpointer data) {
    switch (static_cast<StandInWatcher*>(data)->answer_) {
      case Answer::Yes: return g_variant_new_boolean(TRUE);
      case Answer::No: return g_variant_new_boolean(FALSE);
      case Answer::Text:
      // A text that reads like a yes, so a client that looked at the content and not at the type
      // would wrongly see a host.
      case Answer::Silent: return g_variant_new_string("true");
    }
    return nullptr;
  }

  Answer answer_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  bool owns_ = false;
};

class Bus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(client, nullptr) << "no session bus; run this program under its script"; }
  // Runs even when the assertion in SetUp failed and the test body was skipped, hence the null
  // check.
  void TearDown() override {
    if (client != nullptr) g_object_unref(client);
  }

  GDBusConnection* client = connect_to_session_bus();
};

TEST_F(Bus, ATrayCountsOnlyWhenTheWatcherSaysAHostIsThereInTime) {
  using Answer = StandInWatcher::Answer;
  struct Case {
    const char* name;
    std::optional<Answer> watcher;  // none: no watcher on the bus
    bool tray;
  };
  const Case cases[] = {
      {"no watcher", std::nullopt, false},
      {"a watcher with a host", Answer::Yes, true},
      {"a watcher without a host", Answer::No, false},
      {"a watcher answering a text", Answer::Text, false},
      {"a watcher that never answers", Answer::Silent, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each pass ends its watcher and gives the name back; the
    // next case could not own it otherwise.
    std::optional<StandInWatcher> watcher;
    if (c.watcher) {
      // Built in place, because Gio and the thread hold the watcher's address and it must not
      // move.
      watcher.emplace(*c.watcher);
      ASSERT_TRUE(watcher->owns_the_name());
    }
    // The silent watcher uses up the whole limit of 300 before the answer is false; the short
    // limit keeps that case quick.
    EXPECT_EQ(status_notifier_host(client, 300), c.tray);
  }
  EXPECT_FALSE(status_notifier_host(nullptr));
}

// The same two objects are asked before, during and after the watcher's life, so an answer kept
// from the first call would fail here.
TEST_F(Bus, TheSessionsTrayIsTheWatchersHostOrOnX11AnOlderTray) {
  LinuxDesktopFacts x11(Session{"linux", false, "openbox"});
  LinuxDesktopFacts wayland(Session{"linux", true, "kde"});
  EXPECT_FALSE(x11.tray_host());
  EXPECT_FALSE(wayland.tray_host());
  {
    // The block ends this watcher before the X part begins; otherwise the watcher would still
    // account for a tray there.
    const StandInWatcher watcher(StandInWatcher::Answer::Yes);
    ASSERT_TRUE(watcher.owns_the_name());
    EXPECT_TRUE(x11.tray_host());
    EXPECT_TRUE(wayland.tray_host());
  }

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no X display; run this program under Xvfb";
  const ::Window tray = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  // The selection's name ends in the screen number, so S0 is the tray of screen 0.
  XSetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False), tray, CurrentTime);
  // Waits until the server has handled the request. Without it the selection could still sit in
  // Xlib's output buffer when the facts look for it.
  XSync(display, False);
  EXPECT_TRUE(x11.tray_host());
  // Under Xwayland an X client's tray is nowhere on the screen.
  EXPECT_FALSE(wayland.tray_host());
  XDestroyWindow(display, tray);
  XCloseDisplay(display);
}

TEST(Uinput, OnlyACharacterDeviceCountsAndItsRefusalNamesIt) {
  // The process id keeps two runs at the same time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("cv-uinput-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "file") << "not a device";
  struct Case {
    std::string path;
    UinputState state;
  };
  // A regular file and a folder do exist, yet they count as Missing just like a path with nothing
  // there. The null device stands in for a character device that can be written.
  const Case cases[] = {
      {(folder / "missing").string(), UinputState::Missing},
      {(folder / "file").string(), UinputState::Missing},
      {folder.string(), UinputState::Missing},
      {"/dev/null", UinputState::Writable},
  };
  for (const Case& c : cases) EXPECT_EQ(uinput_state(c.path), c.state) << c.path;
  std::filesystem::remove_all(folder);
  LinuxDesktopFacts facts(Session{}, (folder / "missing").string());
  EXPECT_EQ(facts.uinput(), UinputState::Missing);

  EXPECT_EQ(uinput_refusal(UinputState::Missing, "/dev/uinput"),
            "instant paste needs the virtual keyboard device /dev/uinput, which this system does not have");
  EXPECT_EQ(uinput_refusal(UinputState::NotWritable, "/dev/uinput"),
            "instant paste needs the virtual keyboard device /dev/uinput, which this user may not write to");
  EXPECT_EQ(uinput_refusal(UinputState::Writable, "/dev/uinput"), "");
}

// The session's second field decides the route: gnome goes from XKeys to Portal when it turns
// true, and changing gnome to kde then makes no difference.
TEST(PasteRoute, AWaylandSessionPastesThroughThePortal) {
  EXPECT_EQ(LinuxDesktopFacts(Session{"linux", false, "gnome"}).paste_route(), PasteRoute::XKeys);
  EXPECT_EQ(LinuxDesktopFacts(Session{"linux", true, "gnome"}).paste_route(), PasteRoute::Portal);
  EXPECT_EQ(LinuxDesktopFacts(Session{"linux", true, "kde"}).paste_route(), PasteRoute::Portal);
}

}  // namespace
}  // namespace cv::platform::linux_desktop
