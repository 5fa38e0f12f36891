/*
 * Drives the Dispatcher the way a page does: a command name, argument text, window label and
 * origin go in, and one string with the answer comes out. Most tests use the Dispatch fixture,
 * whose stub bodies write their decoded arguments to the shared record seen, so a test can tell a
 * call that was rejected during decoding from one that reached its body. The last two tests build
 * their own dispatcher, one to check what add refuses, the other to follow a module's state. That
 * last one depends on its order of steps: shared state first, then the module over it.
 */
#include "dispatch/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "clipboard/commands.hpp"
#include "cv/platform/fake/platform.hpp"
#include "cv/records/ai_usage.hpp"
#include "cv/records/app.hpp"
#include "dispatch_call.hpp"
#include "kernel/commands.hpp"
#include "kernel/state.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

// The dispatcher is built with this origin and the calls send it by default; a call from another
// origin is not handled.
constexpr std::string_view kOrigin = "app://localhost";

// What reached a body, for the tests that look at decoding.
struct Seen {
  // Kept outside the fixture because the bodies are plain functions passed by pointer and cannot
  // reach a test object. An entry means that decoding succeeded and the body ran.
  std::vector<std::string> calls;
} seen;

// The last two parameters are not logged, but they belong to the signature that add holds against
// the catalogue. The accepted calls below pass a port and leave out the optional fourth argument.
CommandResult<> ports_kill(std::uint32_t pid, bool force, std::uint16_t, std::optional<std::int64_t>) {
  seen.calls.push_back("ports_kill " + std::to_string(pid) + " " + (force ? "force" : "gentle"));
  return {};
}
// Answers nothing where the catalogue's entry answers a bool.
CommandResult<> ports_open_by_pid(std::uint32_t) { return {}; }
// App& is supplied by the dispatcher and not looked up in the arguments, which is why a key named
// "app" in the text has no effect.
CommandResult<> ports_open(App&, std::uint16_t port) {
  seen.calls.push_back("ports_open " + std::to_string(port));
  return {};
}
// Logs "none" for an empty optional, which makes it visible that a missing key and an explicit
// null decode to the same thing.
CommandResult<> clip_set_paused(App&, bool paused, std::optional<std::uint32_t> minutes) {
  seen.calls.push_back(std::string("clip_set_paused ") + (paused ? "1" : "0") + " " +
                       (minutes ? std::to_string(*minutes) : "none"));
  return {};
}
// The fixture never manages an AppState, so a call is rejected before this body and its result is
// not seen. It is here to provoke the "state not managed" answer.
CommandResult<records::LanguageInfo> app_get_language(AppState&) { return records::LanguageInfo{}; }
// Covers an optional object: absent or null gives none, while an object that is present must be
// complete, so one without window is rejected and does not count as absent.
CommandResult<> ai_set_ring(App&, std::optional<records::RingChoice> choice) {
  seen.calls.push_back("ai_set_ring " + (choice ? choice->provider + "/" + choice->window : "none"));
  return {};
}
// Offers the three ways a body can end: success, a returned error and a thrown exception. The
// argument chooses which.
CommandResult<> sync_check_code(std::string code) {
  if (code == "throw") throw std::runtime_error("broken code");
  if (code == "bad") return fail_with(ErrorCode::invalid, "malformed code");
  return {};
}

// Gives each test a fresh shell, runtime, app and dispatcher, with the stubs registered beside
// what register_commands adds.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    // Brings in commands that the tests call without a stub, such as app_quit,
    // clip_accessibility_request and ports_stop_container.
    register_commands(dispatcher);
    dispatcher.add("ports_kill", &ports_kill);
    dispatcher.add("ports_open", &ports_open);
    dispatcher.add("clip_set_paused", &clip_set_paused);
    dispatcher.add("app_get_language", &app_get_language);
    dispatcher.add("ai_set_ring", &ai_set_ring);
    dispatcher.add("sync_check_code", &sync_check_code);
    // seen outlives the fixture, so entries of an earlier test would otherwise show up in this
    // one's expectations.
    seen.calls.clear();
  }

  // Answers "ok <json>", "rejected <json>" or "not handled".
  std::string call(std::string_view name, std::string args = "{}", std::string label = "main",
                   std::string origin = std::string(kOrigin), bool bytes = false) {
    // The defaults describe an ordinary call from the main window, so a test names just the part
    // it varies.
    return test::call_command(dispatcher, name, std::move(args), {std::move(label), std::move(origin), bytes});
  }

  // The order of these members matters: app refers to shell and runtime, and dispatcher refers to
  // app. Members are built from top to bottom and destroyed in reverse, so what is referred to
  // exists for longer.
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime;
  App app{shell, runtime};
  Dispatcher dispatcher{app, std::string(kOrigin)};
};

TEST_F(Dispatch, DecodesArgumentsOrRejectsBeforeTheBodyRuns) {
  struct Case {
    std::string_view command;
    const char* args;
    std::string answer;
  };
  // The shared start of the pid rejections. Rejections made while decoding are JSON strings,
  // whereas those made by a body are objects with code and message.
  const std::string pk = "invalid args `pid` for command `ports_kill`: ";
  // The numbers sit at the edges of the types: 4294967296 is 2^32, one above the largest u32, and
  // 65536 is one above the largest u16. Unknown keys such as "extra" are ignored. The array [7,
  // true] is not matched by position, so pid counts as missing. An optional argument may be absent
  // or null, but a value that is present must fit, hence the rejection of -15 minutes.
  const Case cases[] = {
      {"ports_kill", R"({"pid":42,"force":true,"port":80,"extra":[1,2]})", "ok null"},
      {"ports_kill", R"({"force":true})", "rejected \"" + pk + "command ports_kill missing required key pid\""},
      {"ports_kill", R"({"pid":-1,"force":true})", "rejected \"" + pk + "invalid value: integer `-1`, expected u32\""},
      {"ports_kill", R"({"pid":4294967296,"force":true})",
       "rejected \"" + pk + "invalid value: integer `4294967296`, expected u32\""},
      {"ports_kill", R"({"pid":1.5,"force":true})",
       "rejected \"" + pk + "invalid type: floating point `1.5`, expected u32\""},
      {"ports_kill", R"({"pid":null,"force":true})", "rejected \"" + pk + "invalid type: null, expected u32\""},
      {"ports_kill", R"({"pid":7,"force":"true"})",
       R"(rejected "invalid args `force` for command `ports_kill`: invalid type: string \"true\", expected a boolean")"},
      {"ports_kill", "[7, true]", "rejected \"" + pk + "command ports_kill missing required key pid\""},
      {"ports_open", R"({"port":65536})",
       "rejected \"invalid args `port` for command `ports_open`: invalid value: integer `65536`, expected u16\""},
      {"ports_open", R"({"port":8080})", "ok null"},
      {"clip_set_paused", R"({"paused":true})", "ok null"},
      {"clip_set_paused", R"({"paused":true,"minutes":null})", "ok null"},
      {"clip_set_paused", R"({"paused":false,"minutes":15})", "ok null"},
      {"clip_set_paused", R"({"paused":false,"minutes":-15})",
       "rejected \"invalid args `minutes` for command `clip_set_paused`: invalid value: integer `-15`, expected u32\""},
      {"ai_set_ring", R"({})", "ok null"},
      {"ai_set_ring", R"({"choice":null})", "ok null"},
      {"ai_set_ring", R"({"choice":{"provider":"claude","window":"5h"}})", "ok null"},
      {"ai_set_ring", R"({"choice":{"provider":"claude"}})",
       "rejected \"invalid args `choice` for command `ai_set_ring`: missing field `window`\""},
      {"app_get_language", "{}",
       "rejected \"state not managed for field `state` on command `app_get_language`. You must call `.manage()` "
       "before using this command\""},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args;
  // The eight rows that answer "ok null" leave eight entries in the same order, and the rejected
  // rows leave none. This proves that no body ran with half-decoded arguments.
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"ports_kill 42 force", "ports_open 8080", "clip_set_paused 1 none",
                                                  "clip_set_paused 1 none", "clip_set_paused 0 15", "ai_set_ring none",
                                                  "ai_set_ring none", "ai_set_ring claude/5h"}));
}

// The arguments come as the page's text and are read in one pass, in the
// order of the text; what the page sees does not depend on that order.
TEST_F(Dispatch, ArgumentTextInAnyOrderGivesTheSameAnswers) {
  struct Case {
    std::string_view command;
    const char* args;
    std::string answer;
  };
  const std::string pk = "rejected \"invalid args `pid` for command `ports_kill`: ";
  const std::string force = "rejected \"invalid args `force` for command `ports_kill`: ";
  // Since reading and rejecting are separate steps, a failure is held until the text is read. With
  // pid given as -1 and later as 5, the first failure is dropped and the body gets 5; with 5 and
  // later 1.5, the good value is dropped. In the cut-off {"pid":8,"force":tru the pid is already
  // read, so the blame falls on force; in {"force":true, it falls on pid. The last command takes
  // no JSON arguments, so even "{oops" does not stop it.
  const Case cases[] = {
      // The first parameter in declaration order rejects, wherever it stands.
      {"ports_kill", R"({"force":"true","pid":-1})", pk + "invalid value: integer `-1`, expected u32\""},
      {"ports_kill", R"({"force":"true"})", pk + "command ports_kill missing required key pid\""},
      {"ports_kill", R"({"force":7,"pid":3})", force + "invalid type: integer `7`, expected a boolean\""},
      {"ports_kill", R"({"extra":{"a":[1,{"pid":2}]},"force":false,"pid":1,"port":80})", "ok null"},
      // A key given twice counts by its last value, as in the page's JSON.parse.
      {"ports_kill", R"({"pid":-1,"force":true,"pid":5,"port":80})", "ok null"},
      {"ports_kill", R"({"pid":5,"force":true,"pid":1.5})", pk + "invalid type: floating point `1.5`, expected u32\""},
      // Keys are compared once decoded, byte for byte.
      {"ports_kill", R"({"p\u0069d":6,"force":true,"port":80})", "ok null"},
      {"ports_kill", R"({"PID":6,"force":true})", pk + "command ports_kill missing required key pid\""},
      // Only JSON parameters are read from the text.
      {"ports_open", R"({"app":{},"":1,"port":81})", "ok null"},
      // Arguments that are not an object have no members.
      {"ai_set_ring", "null", "ok null"},
      {"ports_open", "81",
       "rejected \"invalid args `port` for command `ports_open`: command ports_open missing required key port\""},
      // Text that is not well-formed: the parameters not read by then fail with the reader's text.
      {"ports_kill", R"({"pid":8,"force":tru)", force + "EOF while parsing a value\""},
      {"ports_kill", R"({"force":true,)", pk + "EOF while parsing an object\""},
      {"ports_kill", R"({"pid":9 "force":true})", force + "expected `,` or `}`\""},
      {"clip_accessibility_request", "{oops", R"(rejected {"code":"unsupported","message":"only needed on macOS"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args;
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"ports_kill 1 gentle", "ports_kill 5 force", "ports_kill 6 force",
                                                  "ports_open 81", "ai_set_ring none"}));
}

TEST_F(Dispatch, ALargeTextArgumentReachesTheBodyWhole) {
  // 2^20 = 1048576 characters. ports_stop_container repeats its id in the message, so the answer
  // shows whether the whole text arrived.
  const std::string big(std::size_t{1} << 20, 'x');
  const std::string answer = call("ports_stop_container", R"({"id":")" + big + R"(\u00e9\n"})");
  const std::string expected = R"(rejected {"code":"unsupported","message":"cannot stop container )" + big +
                               "\xc3\xa9\\n on this platform\"}";
  // EXPECT_EQ would print both strings of over a megabyte on failure, so the comparison is made by
  // hand and the first 160 characters are shown.
  EXPECT_TRUE(answer == expected) << answer.substr(0, 160);
}

TEST_F(Dispatch, BytesPayloadFailsEveryJsonArgument) {
  // The text "{}" lacks the key as well, but the answer must speak of the bytes payload and not of
  // a missing key.
  EXPECT_EQ(call("ports_open", "{}", "main", std::string(kOrigin), true),
            "rejected \"invalid args `port` for command `ports_open`: command ports_open expected a value for key port "
            "but the IPC call used a bytes payload\"");
  // A command without JSON arguments runs as usual.
  EXPECT_EQ(call("clip_accessibility_request", "{}", "main", std::string(kOrigin), true),
            R"(rejected {"code":"unsupported","message":"only needed on macOS"})");
}

TEST_F(Dispatch, UnknownNamesAndForeignSendersAreNotHandled) {
  // Names are matched with their case: app_quit is a command, App_quit is not.
  EXPECT_EQ(call("App_quit"), "not handled");
  // Nothing is registered on this dispatcher, so a name known to the catalogue still has no body
  // to run.
  Dispatcher bare{app, std::string(kOrigin)};
  EXPECT_EQ(test::call_command(bare, "runtimes_project_set", "{}", {"main", std::string(kOrigin), false}),
            "not handled")
      << "in the catalogue, no body registered";
  // The same valid call is repeated with one thing changed at a time: first the window label, then
  // the origin. The popup's label is accepted, so main is not the one permitted window.
  EXPECT_EQ(call("ports_open", R"({"port":1})", "devtools"), "not handled");
  EXPECT_EQ(call("ports_open", R"({"port":1})", "main", "https://example.org"), "not handled");
  EXPECT_EQ(call("ports_open", R"({"port":1})", "clip-popup"), "ok null");
  // Of the three ports_open calls, just the one from clip-popup ran the body; the other two were
  // stopped before it.
  EXPECT_TRUE(seen.calls.size() == 1);
}

TEST_F(Dispatch, CommandsThatNeverSucceed) {
  EXPECT_EQ(call("clip_accessibility_request", R"({"anything":1})"),
            R"(rejected {"code":"unsupported","message":"only needed on macOS"})");
  // The quote inside the id is decoded on the way in and must be escaped again in the message.
  EXPECT_EQ(call("ports_stop_container", R"({"id":"c\"1"})"),
            R"(rejected {"code":"unsupported","message":"cannot stop container c\"1 on this platform"})");
  // Decoding comes before the body even for a command that always refuses, so a missing id gives
  // the decoding text and not "unsupported".
  EXPECT_EQ(call("ports_stop_container"),
            "rejected \"invalid args `id` for command `ports_stop_container`: command ports_stop_container missing "
            "required key id\"");
}

TEST_F(Dispatch, BlockingPoolBodies) {
  // The three calls take the three exits of the stub: success, a returned error and an exception.
  EXPECT_EQ(call("sync_check_code", R"({"code":"ok"})"), "ok null");
  EXPECT_EQ(call("sync_check_code", R"({"code":"bad"})"), R"(rejected {"code":"invalid","message":"malformed code"})");
  // An exception must not escape to the caller. It comes back as an ordinary rejection with the
  // code internal and the exception's text inside.
  const std::string failed = call("sync_check_code", R"({"code":"throw"})");
  // Just the two ends are compared, because the words between "task " and " panicked" identify the
  // task and are not fixed by this test.
  EXPECT_TRUE(failed.starts_with(R"(rejected {"code":"internal","message":"task )")) << failed;
  EXPECT_TRUE(failed.ends_with(R"( panicked with message \"broken code\""})")) << failed;
}

TEST_F(Dispatch, AppQuitAsksTheShellToExit) {
  EXPECT_EQ(call("app_quit"), "ok null");
  // The exit code is read after a pump, which lets the headless shell work through what the
  // command asked of it.
  shell.pump();
  EXPECT_EQ(shell.exit_code(), 0);
}

// A body that does not fit its entry must be refused by add with a logic_error, so a mismatch
// shows up at registration and not at a page's first call.
TEST(DispatchRegistration, BodiesMustMatchTheirCatalogueEntry) {
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime;
  App app{shell, runtime};
  // A dispatcher with nothing registered, so no earlier registration can be the cause of a throw.
  Dispatcher d{app, std::string(kOrigin)};
  // The function itself is fine, as the fixture registers it under its own name; here the name is
  // what the catalogue lacks.
  EXPECT_THROW(d.add("not_a_command", &ports_kill), std::logic_error);
  EXPECT_THROW(d.add("ports_open", &ports_kill), std::logic_error);             // wrong parameters
  EXPECT_THROW(d.add("ports_is_alive", &ports_open_by_pid), std::logic_error);  // wrong answer
  EXPECT_THROW(d.add("clip_accessibility_request", &commands::clip_uinput_enable),
               std::logic_error);  // sync entry, task body
}

// A module's own state, and the module that owns it.
struct Tally final : ModuleState {
  using ModuleState::ModuleState;
  // Counts the runs of the body, so the test can see whether calls reach one lasting object.
  int cancels = 0;
};
class TallyModule final : public ModuleWith<Tally> {
 public:
  // The state is built over the shared AppState and handed to the base class, so the module owns
  // the Tally and the Tally can lead back to the shared part.
  explicit TallyModule(std::shared_ptr<AppState> shared) : ModuleWith(std::make_shared<Tally>(std::move(shared))) {}
  std::string_view name() const override { return "tally"; }
  void start() override {}
  void stop() override {}
};
// Asks for Tally& where other bodies ask for App& or AppState&. The dispatcher has to find the
// module's state by this type on each call.
CommandResult<> runtimes_cancel(Tally& tally) {
  ++tally.cancels;
  return {};
}

// Walks through the life of a module's state with one unchanging call: rejected before start-up,
// rejected with shared state alone, accepted once the module is added, and rejected again after
// the shared part is taken away.
TEST(DispatchModuleState, ABodyIsHandedItsModulesStateFromTheModulesBuildingToTheirGoing) {
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime;
  App app{shell, runtime};
  Dispatcher d{app, std::string(kOrigin)};
  d.add("runtimes_cancel", &runtimes_cancel);
  const auto call = [&d] { return test::call_command(d, "runtimes_cancel"); };
  const std::string not_managed =
      "rejected \"state not managed for field `state` on command `runtimes_cancel`. You must call `.manage()` before "
      "using this command\"";

  EXPECT_EQ(call(), not_managed) << "before start-up";
  auto fake = platform::fake::make_platform();
  // ":memory:" is SQLite's name for a database that lives in memory, so the test leaves no file
  // behind. The result of open is dereferenced at once, which requires that opening succeeded.
  auto shared = std::make_shared<AppState>(std::move(*core::Database::open(":memory:", {})), "dev", "/tmp",
                                           records::LangPref::Auto, StateServices{std::move(fake.platform)});
  app.manage(shared);
  EXPECT_EQ(call(), not_managed) << "the shared part, and no module over it";
  // From here on the body can be served, though it was registered long before: registration needs
  // the type, and the object is looked up when a call comes.
  app.modules().add(std::make_unique<TallyModule>(shared));
  EXPECT_EQ(call(), "ok null");
  EXPECT_EQ(call(), "ok null");
  // state_of answers with a pointer that may be null, module_state with a reference or an
  // exception. ASSERT stops here if the state is absent, before the lines below use the reference.
  ASSERT_NE(app.state_of<Tally>(), nullptr);
  // Two accepted calls give 2. The two rejected ones before them did not run the body, and both
  // accepted ones met the same Tally.
  EXPECT_EQ(app.module_state<Tally>().cancels, 2);
  // Addresses are compared, so a copy of the shared state would not pass.
  EXPECT_EQ(&app.module_state<Tally>().shared(), shared.get());
  // The local pointer shared still holds the AppState, so the rejection that follows comes from
  // the app having let go of its modules and not from the state being destroyed.
  app.manage(nullptr);
  EXPECT_EQ(call(), not_managed) << "the module went with the shared part it was built over";
  EXPECT_THROW((void)app.module_state<Tally>(), std::logic_error) << "what needs the module asks too early";
}

}  // namespace
}  // namespace cv::app
