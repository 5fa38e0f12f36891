// The RemoteDesktop portal client against a stand-in portal on a session bus of its own (run by
// dbus-run-session): the stand-in owns the portal's name, answers each request as the test tells
// it (consent given, refused, a dialog closed, nobody answering), can end the session with or
// without its Closed signal, and records what it was asked.
#include "cv/platform/linux/remote_desktop_portal.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stand_in_bus_name.hpp"

namespace cv::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Gio checks a call's arguments against this description before on_call sees them, so the
// signatures have to match what the client sends. NotifyKeyboardKeysym has no output, hence its
// empty reply.
constexpr const char* kPortalXml =
    "<node><interface name='org.freedesktop.portal.RemoteDesktop'>"
    "<method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SelectDevices'><arg type='o' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='Start'><arg type='o' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='NotifyKeyboardKeysym'><arg type='o' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='in'/></method>"
    "<property name='AvailableDeviceTypes' type='u' access='read'/>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";
// The order matters: register_closable picks an interface by its index, 0 for Request and 1 for
// Session.
constexpr const char* kCloseXml =
    "<node><interface name='org.freedesktop.portal.Request'><method name='Close'/></interface>"
    "<interface name='org.freedesktop.portal.Session'><method name='Close'/></interface></node>";

// Gives each caller a connection, and so a unique name, of its own; the client under test can then
// tell the portal's signals from another program's. Null means no address or no connection, and
// the caller owns what it gets.
GDBusConnection* connect_to_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return nullptr;
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// A dash stands for a key that is missing or holds another type, so a recorded line also shows
// what the client left out. The format borrows the text from the variant, which is why it is
// copied into a string.
std::string text_option(GVariant* options, const char* key) {
  const char* value = nullptr;
  return g_variant_lookup(options, key, "&s", &value) ? std::string(value) : "-";
}

// A zero that was sent reads as 0 and one that was not as a dash, so the two stay apart in the
// record.
std::string number_option(GVariant* options, const char* key) {
  guint32 value = 0;
  return g_variant_lookup(options, key, "u", &value) ? std::to_string(value) : "-";
}

// How the stand-in answers Start: the user's consent, or what else becomes of its dialog.
enum class Consent { Given, Refused, Dismissed, Silent, KeyboardWithheld };

// A portal on a connection of its own, answering from a thread of its own.
class StandInPortal {
 public:
  // Fixed before the thread starts and const afterwards, so the callbacks read it without a lock.
  // In device_types the bit 1 is the keyboard and 2 the pointer; the default 7 includes both.
  struct Setup {
    Consent consent = Consent::Given;
    guint32 version = 1;
    guint32 device_types = 7;
    std::string token_back;  // handed back by Start when not empty
  };

  explicit StandInPortal(Consent consent = Consent::Given, guint32 version = 1, guint32 device_types = 7,
                         std::string token_back = {})
      : setup_{consent, version, device_types, std::move(token_back)} {
    context_ = g_main_context_new();
    // Ties the object's calls to context_, which is thread default for the length of the
    // registration; thread_ runs that context later. Calls that arrive before the loop runs wait
    // in it.
    g_main_context_push_thread_default(context_);
    connection_ = connect_to_session_bus();
    portal_node_ = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
    close_node_ = g_dbus_node_info_new_for_xml(kCloseXml, nullptr);
    if (connection_ != nullptr) {
      static const GDBusInterfaceVTable vtable{&StandInPortal::on_call, &StandInPortal::on_property, nullptr, {}};
      registrations_.push_back(g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                                                 portal_node_->interfaces[0], &vtable, this, nullptr,
                                                                 nullptr));
      // The object is in place before the name is requested, so a client that finds the name can
      // call it at once.
      owns_ = testing::request_bus_name(connection_, "org.freedesktop.portal.Desktop");
    }
    // Released here so that the thread can take the context over; two threads cannot hold it at
    // the same time.
    g_main_context_pop_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }

  // The thread goes first: after the join nobody else touches registrations_, and no callback can
  // run on a half-dismantled portal. The interface descriptions are released at the end, since
  // registering a request's object needs them for as long as the thread answers.
  ~StandInPortal() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    if (connection_ != nullptr) {
      for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
    g_dbus_node_info_unref(portal_node_);
    g_dbus_node_info_unref(close_node_);
  }

  bool owns_the_name() const { return owns_; }

  // Returns a copy taken under the lock, because the portal's thread may add a line while the test
  // compares.
  Lines calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // The desktop ends the session, saying so with Closed (or without a word).
  void end_session(bool say_so) {
    // session_ belongs to the portal's thread, so the change is made there, and the call waits for
    // it: when it returns, a key sent for the old session is refused. The path is copied before
    // the clear because the signal still needs it.
    run_on_thread([this, say_so] {
      const std::string path = session_;
      session_.clear();
      if (say_so)
        g_dbus_connection_emit_signal(connection_, nullptr, path.c_str(), "org.freedesktop.portal.Session", "Closed",
                                      g_variant_new("(a{sv})", nullptr), nullptr);
    });
  }

  // What a request still open would be told: its Response, from the stand-in's own name.
  std::string open_request() const {
    std::lock_guard lock(mutex_);
    return open_request_;
  }

 private:
  void record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
  }

  // Runs f on the portal's thread and blocks until it has finished. The wait is what allows the
  // job to refer to the locals of this call.
  template <class F>
  void run_on_thread(F f) {
    std::mutex done_mutex;
    std::condition_variable done_signal;
    bool done = false;
    // On the heap because Gio carries it as a plain pointer; the last argument of the invoke below
    // deletes it after it has run.
    auto* job = new std::function<void()>([&] {
      f();
      std::lock_guard lock(done_mutex);
      done = true;
      // Notified with the lock still held, so the waiting side cannot return and destroy the
      // condition variable before this call is done with it.
      done_signal.notify_all();
    });
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    std::unique_lock lock(done_mutex);
    done_signal.wait(lock, [&] { return done; });
  }

  // Builds the path from the caller's unique name without its colon and with dots turned into
  // underscores: sender :1.42 with the token t gives a path ending in request/1_42/t. A client can
  // work out the same path beforehand and listen there before it calls.
  std::string request_path(const gchar* sender, GVariant* options) {
    std::string part = std::string(sender + 1);
    for (char& c : part)
      if (c == '.') c = '_';
    return "/org/freedesktop/portal/desktop/request/" + part + "/" + text_option(options, "handle_token");
  }

  // Called from answer, and so on the portal's thread, where context_ is thread default; Close
  // calls therefore arrive on that thread too. The id is kept for the destructor.
  void register_closable(const std::string& path, int interface) {
    static const GDBusInterfaceVTable vtable{&StandInPortal::on_close, nullptr, nullptr, {}};
    registrations_.push_back(g_dbus_connection_register_object(
        connection_, path.c_str(), close_node_->interfaces[interface], &vtable, this, nullptr, nullptr));
  }

  // Code 0 is success, 1 the user's refusal and 2 any other end of the dialog. The signal has no
  // addressee and is told apart by its path; results is taken over by the message built here.
  void respond(const std::string& path, guint32 code, GVariant* results) {
    g_dbus_connection_emit_signal(connection_, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", code, results), nullptr);
  }

  static GVariant* empty_results() { return g_variant_new("a{sv}", nullptr); }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<StandInPortal*>(data)->answer(sender, method, parameters, invocation);
  }

  // Runs on the portal's thread. A key press is answered directly; the three other methods follow
  // the portal's two steps, first a reply with the request's path and then a Response signal on
  // that path with the outcome.
  void answer(const gchar* sender, const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const std::string name = method;
    if (name == "NotifyKeyboardKeysym") {
      const char* session = nullptr;
      GVariant* options = nullptr;
      gint32 keysym = 0;
      guint32 state = 0;
      // The session's path is borrowed from parameters, while options comes as a reference of its
      // own and has to be released even though it is not used.
      g_variant_get(parameters, "(&o@a{sv}iu)", &session, &options, &keysym, &state);
      g_variant_unref(options);
      // An ended session leaves session_ empty, and a later one has another value, so keys for an
      // old handle are refused as well. The refusal is recorded, which lets a test see how many
      // keys were tried.
      if (session_.empty() || session != session_) {
        record("keysym refused");
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                                                      "Invalid session");
        return;
      }
      char hex[16];
      // The form with the leading 0x, so Shift is recorded as 0xffe1.
      std::snprintf(hex, sizeof hex, "%#x", static_cast<unsigned>(keysym));
      record(std::string("keysym ") + hex + (state == 1 ? " down" : " up"));
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    GVariant* options = nullptr;
    // The three signatures differ in what stands before the options; the nulls skip those values.
    if (name == "CreateSession") g_variant_get(parameters, "(@a{sv})", &options);
    else if (name == "SelectDevices") g_variant_get(parameters, "(&o@a{sv})", nullptr, &options);
    else g_variant_get(parameters, "(&o&s@a{sv})", nullptr, nullptr, &options);
    const std::string path = request_path(sender, options);
    // Registered before the reply tells the client the path, so a Close that follows at once finds
    // its object.
    register_closable(path, 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    if (name == "CreateSession") {
      record("CreateSession");
      std::string part = std::string(sender + 1);
      for (char& c : part)
        if (c == '.') c = '_';
      // Made like the request's path but from the session's own token, and kept as the one session
      // that keys are accepted for.
      session_ = "/org/freedesktop/portal/desktop/session/" + part + "/" + text_option(options, "session_handle_token");
      register_closable(session_, 1);
      GVariantDict results;
      g_variant_dict_init(&results, nullptr);
      g_variant_dict_insert(&results, "session_handle", "s", session_.c_str());
      respond(path, 0, g_variant_dict_end(&results));
    } else if (name == "SelectDevices") {
      // The options go into the line so that a test can compare what was asked for and what was
      // left out.
      record("SelectDevices types=" + number_option(options, "types") + " persist_mode=" +
             number_option(options, "persist_mode") + " restore_token=" + text_option(options, "restore_token"));
      respond(path, 0, empty_results());
    } else {
      record("Start");
      switch (setup_.consent) {
        case Consent::Given:
        case Consent::KeyboardWithheld: {
          GVariantDict results;
          g_variant_dict_init(&results, nullptr);
          // 1 grants the keyboard. 2 leaves it out while the request itself succeeds with code 0,
          // so the client has to look at the devices and not just at the code.
          g_variant_dict_insert(&results, "devices", "u", setup_.consent == Consent::Given ? 1u : 2u);
          if (!setup_.token_back.empty())
            g_variant_dict_insert(&results, "restore_token", "s", setup_.token_back.c_str());
          respond(path, 0, g_variant_dict_end(&results));
          break;
        }
        case Consent::Refused: respond(path, 1, empty_results()); break;
        case Consent::Dismissed: respond(path, 2, empty_results()); break;
        // Sends no Response. Storing the path tells other threads that the dialog is now up, which
        // they wait for through open_request.
        case Consent::Silent: {
          std::lock_guard lock(mutex_);
          open_request_ = path;
          break;
        }
      }
    }
    g_variant_unref(options);
  }

  static void on_close(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar*,
                       GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto& portal = *static_cast<StandInPortal*>(data);
    const bool session = std::string_view(interface) == "org.freedesktop.portal.Session";
    // A session's line gets the ending "of another" when its path is not the current one, so
    // closing the wrong session would show in the comparison. It is recorded before the path is
    // cleared below, as the test needs the old value.
    portal.record(std::string(session ? "Session.Close" : "Request.Close") + (session && path == portal.session_ ? ""
                                                                              : session ? " of another"
                                                                                        : ""));
    if (session && path == portal.session_) portal.session_.clear();
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError**, gpointer data) {
    auto& portal = *static_cast<StandInPortal*>(data);
    if (std::string_view(property) == "version") return g_variant_new_uint32(portal.setup_.version);
    return g_variant_new_uint32(portal.setup_.device_types);
  }

  const Setup setup_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* portal_node_ = nullptr;
  GDBusNodeInfo* close_node_ = nullptr;
  // Grows on the portal's thread with each request and session; the destructor walks it after the
  // join.
  std::vector<guint> registrations_;
  bool owns_ = false;
  // Guards calls_ and open_request_, which the portal's thread writes while the test's threads
  // read them.
  mutable std::mutex mutex_;
  Lines calls_;
  std::string session_;  // on the stand-in's thread
  std::string open_request_;
};

// Shift encloses Insert: it goes down first and comes up last, so Insert is pressed and released
// while Shift is held.
constexpr std::array<KeyEvent, 4> kShiftInsert{KeyEvent{Key::Shift, true}, KeyEvent{Key::Insert, true},
                                               KeyEvent{Key::Insert, false}, KeyEvent{Key::Shift, false}};
// The same four events as the portal records them, 0xffe1 being the left Shift key and 0xff63
// Insert.
const Lines kShiftInsertSent{"keysym 0xffe1 down", "keysym 0xff63 down", "keysym 0xff63 up", "keysym 0xffe1 up"};

Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What a start without a token asks of a version 1 portal: the keyboard alone, with no word about
// keeping the session.
const Lines kStarted{"CreateSession", "SelectDevices types=1 persist_mode=- restore_token=-", "Start"};

class Portal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "no session bus; run this program under dbus-run-session";
  }

  // The long default is for tests in which an answer or a stop is expected; those that wait for
  // the limit to pass give a short one.
  static std::unique_ptr<PortalKeys> client(std::chrono::milliseconds limit = 30s) {
    return make_remote_desktop_portal(RemoteDesktopOptions{limit});
  }
};

TEST_F(Portal, AConsentGivenOnceServesEveryPressAfterIt) {
  StandInPortal portal;
  ASSERT_TRUE(portal.owns_the_name());
  auto keys = client();
  // The first field tells whether this start asked the user: true here, and false for the second
  // start, which finds the session still open.
  EXPECT_EQ(keys->start(std::nullopt, {}), (PortalSession{true, std::nullopt}));
  EXPECT_TRUE(keys->press(kShiftInsert));
  EXPECT_EQ(keys->start(std::nullopt, {}), (PortalSession{false, std::nullopt})) << "no second dialog";
  EXPECT_TRUE(keys->press(kShiftInsert));
  // One set of start calls in front of both presses shows that the second start did not reach the
  // portal with a request.
  EXPECT_EQ(portal.calls(), concat({kStarted, kShiftInsertSent, kShiftInsertSent}));
  // Destroying the client closes its session, and the record is read right after, so the call must
  // have arrived by then.
  keys.reset();
  EXPECT_EQ(portal.calls().back(), "Session.Close") << "the program's end ends the session";
}

TEST_F(Portal, AConsentNotGivenEndsTheStartAndTheSessionItMade) {
  struct Case {
    const char* name;
    Consent consent;
    PortalRefusal refusal;
    const char* text;
  };
  // In the last case the portal reports success and the client itself turns it down, because keys
  // could not be typed in such a session.
  const Case cases[] = {
      {"refused", Consent::Refused, PortalRefusal::Refused, "remote control was not allowed"},
      {"a dialog closed without an answer", Consent::Dismissed, PortalRefusal::Dismissed,
       "the remote control request was closed without an answer"},
      {"allowed without the keyboard", Consent::KeyboardWithheld, PortalRefusal::NoKeyboard,
       "remote control was allowed without the keyboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInPortal portal(c.consent);
    ASSERT_TRUE(portal.owns_the_name());
    auto keys = client();
    const auto started = keys->start(std::nullopt, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, c.refusal);
    EXPECT_EQ(started.error().text(), c.text);
    // Fails without a call to the portal: the record compared next holds no key.
    EXPECT_EQ(keys->press(kShiftInsert).error().kind, PortalRefusal::Closed) << "nothing is typed";
    EXPECT_EQ(portal.calls(), concat({kStarted, {"Session.Close"}})) << "and nothing tried again by itself";
    // The next pick asks again.
    (void)keys->start(std::nullopt, {});
    EXPECT_EQ(portal.calls(), concat({kStarted, {"Session.Close"}, kStarted, {"Session.Close"}}));
  }
}

TEST_F(Portal, ASessionTheDesktopEndedFailsThePressAndTheNextStartMakesANewOne) {
  for (const bool said : {true, false}) {
    SCOPED_TRACE(said ? "with its Closed signal" : "without a word");
    StandInPortal portal;
    ASSERT_TRUE(portal.owns_the_name());
    auto keys = client();
    ASSERT_TRUE(keys->start(std::nullopt, {}));
    portal.end_session(said);
    if (said) {
      // Closed is read at the next call: the start makes a session anew, and the dialog shows.
      EXPECT_EQ(keys->start(std::nullopt, {}), (PortalSession{true, std::nullopt}));
      EXPECT_EQ(portal.calls(), concat({kStarted, kStarted}));
    } else {
      // The session is gone but the client has not been told, so it learns of it from the first
      // key's refusal. One refused line for four events shows that it stopped there.
      const auto pressed = keys->press(kShiftInsert);
      ASSERT_FALSE(pressed);
      EXPECT_EQ(pressed.error().text(), "the desktop ended remote control");
      EXPECT_EQ(portal.calls(), concat({kStarted, {"keysym refused"}})) << "no key after the refusal";
      EXPECT_EQ(keys->start(std::nullopt, {}), (PortalSession{true, std::nullopt}));
      EXPECT_EQ(portal.calls(), concat({kStarted, {"keysym refused"}, kStarted}));
    }
  }
}

TEST_F(Portal, ADialogNobodyAnswersOrAStopClosesTheRequestAndItsSession) {
  {
    SCOPED_TRACE("nobody answers within the limit");
    StandInPortal portal(Consent::Silent);
    ASSERT_TRUE(portal.owns_the_name());
    // Short enough for the test to wait it out, since no Response will come.
    auto keys = client(300ms);
    const auto started = keys->start(std::nullopt, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "the remote control request was not answered in time");
    // The request is closed before the session, so the dialog is taken down and does not outlive
    // the start that opened it.
    EXPECT_EQ(portal.calls(), concat({kStarted, {"Request.Close", "Session.Close"}}));
  }
  {
    SCOPED_TRACE("the program ends while the dialog is up");
    StandInPortal portal(Consent::Silent);
    ASSERT_TRUE(portal.owns_the_name());
    auto keys = client();
    std::stop_source stop;
    // Stops the start once the portal has recorded an open request. A stop at a fixed time could
    // come before the dialog and would then test another path.
    std::thread stopper([&] {
      while (portal.open_request().empty()) std::this_thread::sleep_for(5ms);
      stop.request_stop();
    });
    const auto began = std::chrono::steady_clock::now();
    const auto started = keys->start(std::nullopt, stop.get_token());
    stopper.join();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, PortalRefusal::Stopped);
    // The stop has to end the wait itself; a client that noticed it after its limit would take 30
    // s.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "not the limit's 30 s";
    EXPECT_EQ(portal.calls(), concat({kStarted, {"Request.Close", "Session.Close"}}));
  }
}

TEST_F(Portal, RestoreTokensGoBothWaysOnlyWherethePortalTakesThem) {
  struct Case {
    const char* name;
    guint32 version;
    std::optional<std::string> token_back;
    const char* select;
  };
  const Case cases[] = {
      {"version 2 asks to keep the session and hands the new token back", 2, "new-token",
       "SelectDevices types=1 persist_mode=2 restore_token=old-token"},
      {"version 1 knows no tokens: none offered, none taken", 1, std::nullopt,
       "SelectDevices types=1 persist_mode=- restore_token=-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The portal hands new-token back in both cases, so the empty result for version 1 shows that
    // the client ignores it there and not that none was sent.
    StandInPortal portal(Consent::Given, c.version, 7, "new-token");
    ASSERT_TRUE(portal.owns_the_name());
    auto keys = client();
    EXPECT_EQ(keys->start("old-token", {}), (PortalSession{true, c.token_back}));
    EXPECT_EQ(portal.calls(), (Lines{"CreateSession", c.select, "Start"}));
  }
}

TEST_F(Portal, WithoutAPortalOrItsKeyboardThePortalIsMissing) {
  {
    SCOPED_TRACE("no portal on the bus");
    auto keys = client();
    const auto started = keys->start(std::nullopt, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, PortalRefusal::Missing);
    EXPECT_EQ(started.error().text(), "this desktop offers no remote control to press the paste keys");
  }
  {
    SCOPED_TRACE("a portal that offers a pointer alone");
    // Device types 2 lacks the keyboard's bit. The empty record below shows that the client finds
    // this out before it creates a session.
    StandInPortal portal(Consent::Given, 1, 2);
    ASSERT_TRUE(portal.owns_the_name());
    auto keys = client();
    const auto started = keys->start(std::nullopt, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, PortalRefusal::Missing);
    EXPECT_EQ(portal.calls(), Lines{}) << "no dialog for a session that could not type";
  }
}

// An answer is taken from the portal alone: another program on the bus cannot consent for the
// user or end the session.
TEST_F(Portal, SignalsFromAnotherProgramAreNotTaken) {
  // The silent portal sends no answer of its own, so a consent could come from the other
  // connection alone.
  StandInPortal portal(Consent::Silent);
  ASSERT_TRUE(portal.owns_the_name());
  // The start has to run into this limit for the test to pass, and it also leaves the forger time
  // to send its signal.
  auto keys = client(2s);
  GDBusConnection* other = connect_to_session_bus();
  ASSERT_NE(other, nullptr);
  std::thread forger([&] {
    while (portal.open_request().empty()) std::this_thread::sleep_for(5ms);
    GVariantDict results;
    g_variant_dict_init(&results, nullptr);
    g_variant_dict_insert(&results, "devices", "u", 1u);
    // Path, interface, code 0 and the granted keyboard are what a real consent carries, so the
    // sender is the one thing left to tell the signal apart by.
    g_dbus_connection_emit_signal(other, nullptr, portal.open_request().c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", 0u, g_variant_dict_end(&results)), nullptr);
    // Waits until the signal has been written out, so it is on its way to the bus before the
    // thread ends.
    g_dbus_connection_flush_sync(other, nullptr, nullptr);
  });
  const auto started = keys->start(std::nullopt, {});
  forger.join();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, PortalRefusal::Unanswered) << "the forged consent was not taken";
  g_object_unref(other);
}

}  // namespace
}  // namespace cv::platform::linux_desktop
