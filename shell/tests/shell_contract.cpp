/*
 * Runs one set of expectations against whichever backend the test program supplies through
 * backend(). Direct calls on the Shell check windows, events, trays, faults and threading;
 * messages posted as the page of "main" travel through decoding, the authority and the command
 * handler, and come back as an Answer. The backend may live on from test to test, so the tests use
 * labels of their own, remove the trays they create and clear the fault hooks they install.
 */
#include "shell_contract.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace cv::shell::contract {

// Returning false leaves the command unclaimed, which the page sees as "Command nope not found".
// The args must already be valid JSON text, since parse() throws otherwise. An ordered_json keeps
// label, origin and args in this order, which the test's comparison of the answer text relies on.
bool answer_contract_command(CommandRequest& request) {
  if (request.name != "echo") return false;
  nlohmann::ordered_json reply{
      {"label", request.label}, {"origin", request.origin}, {"args", nlohmann::ordered_json::parse(request.args)}};
  // The thread owns a copy of the responder and the finished reply, because it may outlive both
  // this call and the request it was given by reference.
  std::thread([r = request.responder, reply = std::move(reply)] { (void)r.resolve(reply); }).detach();
  return true;
}

// The table is built on the first call; later calls share the same immutable object.
std::shared_ptr<const CommandAuthority> contract_authority() {
  static const auto authority = std::make_shared<const CommandAuthority>(
      CommandAuthority::Allowed{{"plugin:event|listen", {{"*"}}},
                                {"plugin:event|unlisten", {{"*"}}},
                                {"plugin:event|emit", {{"*"}}},
                                {"plugin:window|hide", {{"main"}}},
                                {"plugin:window|is_visible", {{"ma*"}}},
                                {"plugin:window|close", {{"note-popup"}}},
                                {"plugin:window|set_title", {{"*"}}}},
      CommandAuthority::Denied{"plugin:window|set_title"});
  return authority;
}

namespace {

// SetUp() calls begin_test() before each test, but a backend need not start afresh there, so no
// test may count on an empty shell.
class ShellContract : public ::testing::Test {
 protected:
  void SetUp() override { backend().begin_test(); }
  Shell& shell() { return backend().shell(); }

  // The title repeats the label and the size is small and fixed; everything else keeps the
  // WindowConfig defaults, including the hidden start that the first test checks.
  WindowConfig window(std::string label) {
    WindowConfig c;
    c.label = std::move(label);
    c.title = c.label;
    c.width = 200;
    c.height = 150;
    return c;
  }
};

TEST_F(ShellContract, WindowsAreCreatedHiddenOnceAndFoundByLabel) {
  ASSERT_TRUE(shell().create_window(window("contract-windows")));
  EXPECT_EQ(shell().create_window(window("contract-windows")).error(),
            (Error{ErrorKind::window_exists, "contract-windows"}));
  EXPECT_EQ(shell().create_window(window("")).error().text(), "invalid argument: empty window label");
  auto with_icon = window("contract-icon");
  // A 2 by 2 RGBA image needs 2 * 2 * 4 = 16 bytes, so 15 are refused. The refusal must leave no
  // window behind: the same label is created successfully once the pixels are filled up to 16.
  with_icon.icon = RgbaImage{2, 2, std::vector<std::uint8_t>(15)};
  EXPECT_EQ(shell().create_window(with_icon).error().text(), "invalid argument: window icon size");
  EXPECT_FALSE(shell().has_window("contract-icon"));
  with_icon.icon->pixels.resize(16, 0x80);
  EXPECT_TRUE(shell().create_window(with_icon));
  auto w = shell().window("contract-windows");
  ASSERT_TRUE(w);
  // Compared with false rather than passed to EXPECT_FALSE, which would test whether the question
  // succeeded and not what it answered.
  EXPECT_EQ(w->is_visible(), false);
  ASSERT_TRUE(w->show());
  EXPECT_EQ(w->is_visible(), true);
  ASSERT_TRUE(w->hide());
  EXPECT_EQ(w->is_visible(), false);

  EXPECT_FALSE(shell().window("contract-nowhere"));
  EXPECT_FALSE(shell().has_window(""));
  EXPECT_EQ(shell().window_action("contract-nowhere", WindowAction::show).error(),
            (Error{ErrorKind::window_missing, "contract-nowhere"}));
  EXPECT_EQ(shell().window_question("contract-nowhere", WindowQuestion::visible).error().kind,
            ErrorKind::window_missing);
}

TEST_F(ShellContract, PayloadsMustBeJsonAndEmitToNeedsTheWindow) {
  ASSERT_TRUE(shell().create_window(window("contract-events")));
  // Each payload must be exactly one JSON value: empty text, two values in a row and single quotes
  // all fail. The window exists, so emit_to can only be refusing the payload, and the error
  // repeats it unchanged.
  const std::vector<std::pair<std::string, std::string>> refused = {// clang-format off
      {"{oops", "not JSON: {oops"}, {"", "not JSON: "}, {"1 2", "not JSON: 1 2"}, {"'text'", "not JSON: 'text'"}};
  for (const auto& [payload, text] : refused) {
    EXPECT_EQ(shell().emit("test://contract", payload).error().text(), text) << payload;
    EXPECT_EQ(shell().emit_to("contract-events", "test://contract", payload).error().text(), text) << payload;
  }
  EXPECT_TRUE(shell().emit("test://contract", R"({"n":1})"));
  EXPECT_TRUE(shell().emit_to("contract-events", "test://contract", "null"));
  EXPECT_EQ(shell().emit_to("contract-nowhere", "test://contract", "1").error(),
            (Error{ErrorKind::window_missing, "contract-nowhere"}));
}

TEST_F(ShellContract, TrayIdsImagesAndItemsAreChecked) {
  // The last id consists of ordinary letters and fails on its length of 65 alone.
  const std::vector<std::string> bad_ids = {"", "a/b", "../x", "with space", std::string(65, 'a')};
  for (const auto& id : bad_ids) {
    EXPECT_EQ(shell().create_tray(TrayIconSpec{id, "t", std::nullopt, {}, {}}).error().kind,
              ErrorKind::invalid_argument)
        << id;
    EXPECT_FALSE(shell().has_tray(id)) << id;
  }
  EXPECT_EQ(shell().create_tray(TrayIconSpec{"contract_tray", "t", RgbaImage{2, 2, std::vector<std::uint8_t>(15)}, {}, {}})
                .error()
                .text(),
            "invalid argument: tray image size");
  EXPECT_FALSE(shell().has_tray("contract_tray"));

  TrayIconSpec spec{"contract_tray", "Contract", std::nullopt,
                    TrayMenu{{TrayTextItem{"open", "Open"}, TrayCheckItem{"pause", "Pause", true}}}, {}};
  ASSERT_TRUE(shell().create_tray(spec));
  EXPECT_EQ(shell().create_tray(spec).error(), (Error{ErrorKind::tray_exists, "contract_tray"}));
  EXPECT_TRUE(shell().has_tray("contract_tray"));
  EXPECT_TRUE(shell().set_tray_item_checked("contract_tray", "pause", false));
  // "open" is in the menu, but as a text item; a lookup for a check item passes over it.
  EXPECT_EQ(shell().set_tray_item_checked("contract_tray", "open", true).error().text(),
            "invalid argument: no check item open");
  EXPECT_TRUE(shell().set_tray_tooltip("contract_tray", "Contract, later"));
  ASSERT_TRUE(shell().remove_tray("contract_tray"));
  EXPECT_FALSE(shell().has_tray("contract_tray"));
  EXPECT_EQ(shell().remove_tray("contract_tray").error(), (Error{ErrorKind::tray_missing, "contract_tray"}));
  // Only creation judges the form of an id. Other calls just look it up, so even an empty one is
  // reported as a missing tray.
  EXPECT_EQ(shell().set_tray_menu("", {}).error().kind, ErrorKind::tray_missing);
}

TEST_F(ShellContract, TrayTitlesSubmenusAndReplacedPartsAreChecked) {
  // The menu nests a check item and a text item in a submenu, so the calls below can show that
  // items are found by id at both levels.
  TrayIconSpec spec{"contract_more", "Tip", RgbaImage{2, 2, std::vector<std::uint8_t>(16, 200)},
                    TrayMenu{{TrayTextItem{"head", "Header", false}, TraySeparator{},
                              TraySubmenu{"choose", "Choose",
                                          {TrayCheckItem{"auto", "Automatic", true}, TrayTextItem{"deep", "Deep"}}},
                              TrayTextItem{"open", "Open"}}},
                    {}, "Title", true};
  ASSERT_TRUE(shell().create_tray(spec));
  EXPECT_TRUE(shell().set_tray_image("contract_more", RgbaImage{4, 4, std::vector<std::uint8_t>(64, 90)}));
  // Zero pixels would match 0 * 4 * 4 = 0 bytes, so the byte count alone would let this image
  // through; an empty side has to be refused separately.
  EXPECT_EQ(shell().set_tray_image("contract_more", RgbaImage{0, 4, {}}).error().text(),
            "invalid argument: tray image size");
  EXPECT_TRUE(shell().set_tray_title("contract_more", "Later"));
  EXPECT_TRUE(shell().set_tray_title("contract_more", ""));
  EXPECT_TRUE(shell().set_tray_tooltip("contract_more", "Tip, later"));
  // Covers an item created with false, the submenu's own heading, an item inside the submenu and a
  // top-level item after it.
  for (std::string item : {"head", "choose", "deep", "open"})
    EXPECT_TRUE(shell().set_tray_item_text("contract_more", item, item + ", later")) << item;
  EXPECT_EQ(shell().set_tray_item_text("contract_more", "nowhere", "x").error().text(),
            "invalid argument: no item nowhere");
  EXPECT_TRUE(shell().set_tray_item_checked("contract_more", "auto", false)) << "a check item inside a submenu";
  EXPECT_EQ(shell().set_tray_item_checked("contract_more", "choose", true).error().text(),
            "invalid argument: no check item choose");
  // A new menu forgets the items of the old one.
  ASSERT_TRUE(shell().set_tray_menu("contract_more", TrayMenu{{TrayTextItem{"only", "Only"}}}));
  EXPECT_EQ(shell().set_tray_item_text("contract_more", "deep", "x").error().text(), "invalid argument: no item deep");
  ASSERT_TRUE(shell().remove_tray("contract_more"));

  // The arguments below are well formed, so the removed tray is the only thing left to report.
  const Error missing{ErrorKind::tray_missing, "contract_more"};
  EXPECT_EQ(shell().set_tray_image("contract_more", RgbaImage{1, 1, {1, 2, 3, 4}}).error(), missing);
  EXPECT_EQ(shell().set_tray_title("contract_more", "x").error(), missing);
  EXPECT_EQ(shell().set_tray_item_text("contract_more", "open", "x").error(), missing);
  EXPECT_EQ(shell().set_tray_title("a b", "x").error().kind, ErrorKind::tray_missing);

  // Each setter is refused under its own name, which proves that it asks the hook with its own
  // operation and not a shared one. Creation has no entry in the table and still succeeds.
  auto table = std::make_shared<FaultTable>();
  for (std::string operation : {"set_tray_image", "set_tray_title", "set_tray_item_text"})
    table->set(operation, "contract_more", Error{ErrorKind::platform, operation + " refused"});
  shell().set_fault_hook(table->hook());
  ASSERT_TRUE(shell().create_tray(spec));
  EXPECT_EQ(shell().set_tray_image("contract_more", RgbaImage{1, 1, {1, 2, 3, 4}}).error().text(), "set_tray_image refused");
  EXPECT_EQ(shell().set_tray_title("contract_more", "x").error().text(), "set_tray_title refused");
  EXPECT_EQ(shell().set_tray_item_text("contract_more", "open", "x").error().text(), "set_tray_item_text refused");
  shell().set_fault_hook({});
  ASSERT_TRUE(shell().remove_tray("contract_more"));
                                                                    // clang-format on
}

TEST_F(ShellContract, TheFaultHookIsAskedBeforeTheBackend) {
  ASSERT_TRUE(shell().create_window(window("contract-faults")));
  // The hook reads this table at each call, so entries changed later take effect without
  // installing the hook again.
  auto table = std::make_shared<FaultTable>();
  const Error refused{ErrorKind::platform, "the window manager refused"};
  table->set("show", "contract-faults", refused);
  table->set("create_tray", "", Error{ErrorKind::platform, "no tray host"});
  shell().set_fault_hook(table->hook());
  EXPECT_EQ(shell().window_action("contract-faults", WindowAction::show).error(), refused);
  EXPECT_EQ(shell().window_question("contract-faults", WindowQuestion::visible), false);  // the show never ran
  EXPECT_EQ(shell().create_tray(TrayIconSpec{"contract_faults", "t", std::nullopt, {}, {}}).error().text(),
            "no tray host");
  EXPECT_FALSE(shell().has_tray("contract_faults"));
  // Contract checks come first: a malformed call is refused as such, whatever the hook says.
  EXPECT_EQ(shell().create_tray(TrayIconSpec{"", "t", std::nullopt, {}, {}}).error().kind, ErrorKind::invalid_argument);
  // Setting nullopt withdraws the refusal while the hook stays installed, so the same call now
  // reaches the backend.
  table->set("show", "contract-faults", std::nullopt);
  EXPECT_TRUE(shell().window_action("contract-faults", WindowAction::show));
  ASSERT_TRUE(shell().window_action("contract-faults", WindowAction::hide));
  shell().set_fault_hook({});
}

// The test's own thread is the UI thread here, and settle() is what runs the queued jobs. Jobs 1
// to 3 are posted without waiting and job 4 is waited for; as jobs keep their order, its
// completion means that the earlier ones have run too.
TEST_F(ShellContract, JobsFromWorkersRunOnTheUiThreadInTheirOrder) {
  std::vector<int> order;  // touched on the UI thread only
  std::atomic<bool> done{false};
  std::atomic<bool> all_on_ui{true};
  std::thread worker([&] {
    EXPECT_FALSE(shell().on_ui_thread());
    for (int i = 1; i <= 3; ++i) {
      // The counter is captured by value because the job may run after the loop has moved on. The
      // captured references stay valid because the test does not leave before job 4 is done.
      ASSERT_TRUE(shell().run_on_ui_thread([&, i] {
        if (!shell().on_ui_thread()) all_on_ui = false;
        order.push_back(i);
      }));
    }
    ASSERT_TRUE(shell().run_on_ui_thread_and_wait([&] {
      if (!shell().on_ui_thread()) all_on_ui = false;
      order.push_back(4);
    }));
    done = true;
  });
  while (!done) backend().settle();
  worker.join();
  EXPECT_TRUE(all_on_ui);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ShellContract, AMalformedPageMessageIsAnsweredAndNeverFatal) {
  const Answer malformed{false, R"("malformed invoke message")"};
  // Each text has one fault. The deeply nested one is otherwise well-formed, with 200 lists opened
  // and closed, so only its depth can be refused. For bytes, even false is malformed: the member
  // is either true or absent.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", "app_quit"},
      {"empty", ""},
      {"a JSON string", R"("app_quit")"},
      {"a list", R"(["app_quit"])"},
      {"no cmd", R"({"args":{}})"},
      {"cmd a number", R"({"cmd":7})"},
      {"cmd null", R"({"cmd":null,"args":{}})"},
      {"bytes a string", R"({"cmd":"app_quit","bytes":"yes"})"},
      {"bytes false", R"({"cmd":"app_quit","bytes":false})"},
      {"bytes a number", R"({"cmd":"app_quit","bytes":1})"},
      {"cmd twice", R"({"cmd":"echo","cmd":"app_quit"})"},
      {"args cut short", R"({"cmd":"echo","args":{"a":)"},
      {"trailing text", R"({"cmd":"echo"}{"cmd":"app_quit"})"},
      {"nested too deep", R"({"cmd":"echo","args":)" + std::string(200, '[') + std::string(200, ']') + "}"},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(backend().page_posts(text), malformed) << name;
  // Still answering, the known and the unknown alike.
  EXPECT_EQ(backend().page_posts(R"({"cmd":"nope"})"), (Answer{false, R"("Command nope not found")"}));
  // The reply comes from another thread, so this also shows that a late answer still reaches the
  // page that asked.
  EXPECT_EQ(backend().page_posts(R"({"cmd":"echo","args":{"n":[1,2]}})"),
            (Answer{true, R"({"label":"main","origin":"app://localhost","args":{"n":[1,2]}})"}));
}

TEST_F(ShellContract, BuiltInCommandsAreTheAuthoritysAndTheShellOffersThoseThePagesUse) {
  auto main = shell().window("main");
  ASSERT_TRUE(main);
  // The cases run in order on this one window: it must be visible for the first to answer true,
  // then the second hides it and the third answers false.
  ASSERT_TRUE(main->show());
  struct Case {
    std::string name;
    std::string message;
    Answer answer;
  };
  // The authority is asked first. emit is granted to all windows and so gets as far as "not
  // available", while close is granted to "note-popup" only and is refused to "main". listen
  // passes too but lacks its event: missing args are read as "{}", whose end is the column 2 in
  // the error.
  const std::vector<Case> cases = {
      {"is_visible by a pattern", R"({"cmd":"plugin:window|is_visible"})", {true, "true"}},
      {"hide of its own window", R"({"cmd":"plugin:window|hide"})", {true, "null"}},
      {"is_visible once hidden", R"({"cmd":"plugin:window|is_visible"})", {true, "false"}},
      {"allowed but not offered",
       R"({"cmd":"plugin:event|emit","args":{"event":"x"}})",
       {false, R"("plugin:event|emit is not available")"}},
      {"granted to another window",
       R"({"cmd":"plugin:window|close"})",
       {false, R"("Command plugin:window|close not allowed by ACL")"}},
      {"denied as well as allowed",
       R"({"cmd":"plugin:window|set_title"})",
       {false, R"("Command plugin:window|set_title not allowed by ACL")"}},
      {"not in the table",
       R"({"cmd":"plugin:window|show"})",
       {false, R"("Command plugin:window|show not allowed by ACL")"}},
      {"a service's command",
       R"({"cmd":"plugin:opener|open_url","args":{"url":"https://example.org"}})",
       {false, R"("Command plugin:opener|open_url not allowed by ACL")"}},
      {"listen without an event",
       R"({"cmd":"plugin:event|listen"})",
       {false, R"("missing field `event` at line 1 column 2")"}},
      {"unlisten of what it never heard",
       R"({"cmd":"plugin:event|unlisten","args":{"event":"test://none"}})",
       {true, "null"}},
      {"an app command", R"({"cmd":"nope"})", {false, R"("Command nope not found")"}},
  };
  for (const auto& c : cases) EXPECT_EQ(backend().page_posts(c.message), c.answer) << c.name;
  // The handle taken at the start sees the hide that the page asked for, so both routes act on the
  // same window.
  EXPECT_EQ(main->is_visible(), false);
}

}  // namespace
}  // namespace cv::shell::contract
