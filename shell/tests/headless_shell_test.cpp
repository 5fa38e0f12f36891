/*
 * Drives a HeadlessShell through windows, events, page commands, the loop, trays, shortcuts and
 * services, with no desktop behind it. Tests act as the page or the user through calls such as
 * invoke, post_page_message and click_tray, pump the queue on their own thread, and then compare
 * what the recording parts noted. Faults are set on those parts to see the errors come through.
 */
#include "cv/shell/headless/headless_shell.hpp"

#include <gtest/gtest.h>

#include "cv/testing/log_capture.hpp"

#include <atomic>
#include <thread>

namespace cv::shell::headless {
namespace {

// Turns on each optional service these tests ask for; global shortcuts are not among them and are
// added by a call.
ShellOptions options() {
  ShellOptions o;
  o.app_identifier = "dev.cv.test";
  o.app_name = "Test";
  o.single_instance = SingleInstanceOptions{};
  o.url_opener = UrlOpenerOptions{};
  o.folder_picker = true;
  o.autostart = AutostartOptions{{"--background"}};
  return o;
}

WindowConfig config(std::string label) {
  WindowConfig c;
  c.label = std::move(label);
  // Read from c.label because the parameter has just been moved from.
  c.title = c.label;
  return c;
}

// Notes events in order of arrival. The handler keeps a pointer to this log, so the log must not
// move or end while events can still come.
struct EventLog {
  std::vector<std::pair<std::string, WindowEventKind>> seen;
  WindowEventHandler handler(bool prevent_close) {
    return [this, prevent_close](const Window& w, WindowEvent& e) {
      // Noted before the close is prevented, so the log shows the request in both cases.
      seen.emplace_back(w.label(), e.kind);
      if (e.kind == WindowEventKind::close_requested && prevent_close) e.prevent_close();
    };
  }
};

TEST(HeadlessWindows, CreatedHiddenAndFoundByLabel) {
  HeadlessShell shell(options());
  for (auto label : {"main", "note-popup", "clip-popup"}) ASSERT_TRUE(shell.create_window(config(label)));
  // Labels are unique: a second "main" is refused instead of replacing the first.
  EXPECT_EQ(shell.create_window(config("main")).error().kind, ErrorKind::window_exists);
  auto main = shell.window("main");
  ASSERT_TRUE(main);
  // Nothing has called show yet, so a new window starts out hidden.
  EXPECT_FALSE(*main->is_visible());
  EXPECT_FALSE(shell.window("nope"));
  // The error carries the label that was asked for.
  EXPECT_EQ(shell.window_action("nope", WindowAction::show).error(), (Error{ErrorKind::window_missing, "nope"}));
}

TEST(HeadlessWindows, ActionsChangeStateAndFocusMovesWithEvents) {
  HeadlessShell shell(options());
  EventLog log;
  shell.set_window_event_handler(log.handler(false));
  ASSERT_TRUE(shell.create_window(config("main")));
  ASSERT_TRUE(shell.create_window(config("clip-popup")));
  auto main = *shell.window("main");
  auto popup = *shell.window("clip-popup");

  ASSERT_TRUE(main.show());
  EXPECT_TRUE(*main.is_visible());
  // Showing a window does not give it focus.
  EXPECT_FALSE(*main.is_focused());
  shell.user_minimize("main");
  EXPECT_TRUE(*main.is_minimized());
  ASSERT_TRUE(main.unminimize());
  EXPECT_FALSE(*main.is_minimized());

  // The popup was never shown, yet it can take focus.
  ASSERT_TRUE(popup.set_focus());
  ASSERT_TRUE(main.set_focus());
  // Pumped before the log is read, so that events still in the queue are counted.
  shell.pump();
  EXPECT_TRUE(*main.is_focused());
  EXPECT_FALSE(*popup.is_focused());
  using K = WindowEventKind;
  // Moving focus from the popup to main gives two events, the loss before the gain; with the
  // popup's first gain that makes three.
  EXPECT_EQ(log.seen, (std::vector<std::pair<std::string, K>>{
                          {"clip-popup", K::focus_gained}, {"clip-popup", K::focus_lost}, {"main", K::focus_gained}}));
  // Hiding takes the focus away as well.
  ASSERT_TRUE(main.hide());
  EXPECT_FALSE(*main.is_visible());
  EXPECT_FALSE(*main.is_focused());
}

TEST(HeadlessWindows, CloseRequestIsPreventableOtherwiseTheWindowGoes) {
  for (bool prevent : {true, false}) {
    HeadlessShell shell(options());
    EventLog log;
    shell.set_window_event_handler(log.handler(prevent));
    ASSERT_TRUE(shell.create_window(config("main")));
    // request_close returns true when a handler kept the window open, which is why both results
    // equal prevent.
    EXPECT_EQ(shell.request_close("main"), prevent);
    EXPECT_EQ(shell.has_window("main"), prevent);
    // One event either way: a window that goes reports nothing further to this handler.
    EXPECT_EQ(log.seen.size(), 1u);
  }
}

TEST(HeadlessEvents, EmitsAreRecordedAndPayloadsMustBeJson) {
  HeadlessShell shell(options());
  ASSERT_TRUE(shell.create_window(config("main")));
  ASSERT_TRUE(shell.emit("clipboard://changed", R"({"id":1})"));
  // The inner quotes make the payload a JSON string; bare ports would be refused.
  ASSERT_TRUE(shell.emit_to("main", "window://toggle-tab", R"("ports")"));
  EXPECT_EQ(shell.emit("x", "{oops").error().kind, ErrorKind::invalid_json);
  // The payload 1 is valid JSON, so this call gets past that check and fails on the window.
  EXPECT_EQ(shell.emit_to("clip-popup", "x", "1").error().kind, ErrorKind::window_missing);
  // The two refused calls leave no record. An emit to all windows is recorded with nullopt in
  // place of a label.
  EXPECT_EQ(shell.emitted(), (std::vector<RecordedEmit>{{std::nullopt, "clipboard://changed", R"({"id":1})"},
                                                        {"main", "window://toggle-tab", R"("ports")"}}));
}

// No window is created here: the label only travels with the request and is not looked up.
TEST(HeadlessCommands, RequestCarriesSenderAndIsAnsweredOnce) {
  HeadlessShell shell(options());
  std::optional<CommandRequest> kept;
  shell.set_command_handler([&](CommandRequest& r) {
    if (r.name == "echo") {
      (void)r.responder.resolve(nlohmann::ordered_json{
          {"label", r.label}, {"origin", r.origin}, {"args", nlohmann::ordered_json::parse(r.args)}});
      return true;
    }
    if (r.name == "later") {
      // Copying the request keeps its responder alive after the handler returns; without the copy
      // it would be rejected as dropped.
      kept = r;
      return true;
    }
    return false;
  });
  auto echo = shell.invoke("main", "echo", R"({"x":1})");
  auto unknown = shell.invoke("main", "App_info");
  auto later = shell.invoke("clip-popup", "later");
  // invoke only queues the message, so nothing is answered before the pump.
  EXPECT_FALSE(echo.answer());
  shell.pump();
  EXPECT_EQ(echo.answer(), (Answer{true, R"({"label":"main","origin":"app://localhost","args":{"x":1}})"}));
  // The handler returned false for this name, and route_request turned that into the rejection.
  EXPECT_EQ(unknown.answer(), (Answer{false, R"("Command App_info not found")"}));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(later.answer());

  std::thread worker([r = kept->responder] { (void)r.reject(nlohmann::ordered_json{{"code", "internal"}}); });
  worker.join();
  // Drops the kept copy after the worker has answered, so its end must not deliver a second
  // answer.
  kept.reset();
  shell.pump();
  EXPECT_EQ(later.answer(), (Answer{false, R"({"code":"internal"})"}));
}

TEST(HeadlessCommands, ThePageScriptsOwnMessagesServeItsOwnPagesOnly) {
  HeadlessShell shell(options());
  std::vector<std::string> seen_by_app;
  // Returning false makes every request that gets this far end as "not found".
  shell.set_command_handler([&](CommandRequest& r) {
    seen_by_app.push_back(r.name);
    return false;
  });
  struct Case {
    std::string name;
    std::string message;
    std::string origin;
    Answer answer;
  };
  // An empty origin stands for the shell's own page. Foreign link and ready messages fall through
  // to the app's handler, while the opener's built-in name is refused before the handler is asked.
  const std::vector<Case> cases = {
      {"ready", R"({"cmd":"cv|page_ready"})", "", {true, "null"}},
      {"a web link", R"({"cmd":"cv|open_link","args":{"url":"https://example.org/x"}})", "", {true, "null"}},
      {"a file link",
       R"({"cmd":"cv|open_link","args":{"url":"file:///etc/passwd"}})",
       "",
       {false, R"("refusing to open file:///etc/passwd")"}},
      {"a url that is no text",
       R"({"cmd":"cv|open_link","args":{"url":5}})",
       "",
       {false, R"("invalid argument: url")"}},
      {"no url", R"({"cmd":"cv|open_link"})", "", {false, R"("invalid argument: url")"}},
      {"the opener by its built-in name",
       R"({"cmd":"plugin:opener|open_url","args":{"url":"https://a.example"}})",
       "",
       {false, R"("Command plugin:opener|open_url not allowed by ACL")"}},
      {"a link from elsewhere",
       R"({"cmd":"cv|open_link","args":{"url":"https://a.example"}})",
       "https://evil.example",
       {false, R"("Command cv|open_link not found")"}},
      {"ready from elsewhere",
       R"({"cmd":"cv|page_ready"})",
       "https://evil.example",
       {false, R"("Command cv|page_ready not found")"}},
  };
  // All cases share one shell, so the checks after the loop cover the whole run.
  for (const auto& c : cases) {
    auto pending = shell.post_page_message("main", c.message, c.origin);
    shell.pump();
    EXPECT_EQ(pending.answer(), c.answer) << c.name;
  }
  // Only the web link was opened: the file link was refused, and the others did not reach the
  // opener.
  EXPECT_EQ(shell.recording_url_opener()->opened(), std::vector<std::string>{"https://example.org/x"});
  EXPECT_EQ(shell.ready_pages(), std::vector<std::string>{"main"});
  // The app saw just the two foreign messages, in the order they were sent.
  EXPECT_EQ(seen_by_app, (std::vector<std::string>{"cv|open_link", "cv|page_ready"}));
}

TEST(HeadlessCommands, AMalformedMessageIsLoggedAtDebugAndReachesNoHandler) {
  HeadlessShell shell(options());
  bool called = false;
  // Assigns and returns true, so a call would both set the flag and claim the request.
  shell.set_command_handler([&](CommandRequest&) { return called = true; });
  cv::testing::LogCapture log;
  auto pending = shell.post_page_message("main", R"({"cmd":"app_quit","bytes":"yes"})");
  shell.pump();
  EXPECT_EQ(pending.answer(), (Answer{false, R"("malformed invoke message")"}));
  EXPECT_FALSE(called);
  // Column 31 is the closing quote of "yes": the text up to the colon after "bytes" takes 26
  // characters, and the value the next five.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "DEBUG cv_shell malformed page message label=main error=invalid type: string \"yes\", "
                           "expected `true` at line 1 column 31"}));
}

TEST(HeadlessLoop, RunsSetupThenJobsFromOtherThreadsUntilExit) {
  HeadlessShell shell(options());
  // Needs no lock: each entry is added on the UI thread, the worker's two by way of queued jobs.
  std::vector<std::string> order;
  std::thread worker;
  const int code = shell.run(
      [&](Shell& s) -> cv::expected<void, std::string> {
        order.push_back("setup");
        worker = std::thread([&] {
          ASSERT_TRUE(s.run_on_ui_thread([&] { order.push_back("posted"); }));
          // Blocks the worker until the job has run. Jobs run in the order they were posted, so
          // "posted" comes first and exit follows both.
          ASSERT_TRUE(s.run_on_ui_thread_and_wait([&] {
            EXPECT_TRUE(s.on_ui_thread());
            order.push_back("waited");
          }));
          s.exit(3);
        });
        return {};
      },
      [&](Shell&) { order.push_back("exit"); });
  // A std::thread still joinable when destroyed ends the program, so it is joined before the
  // checks.
  worker.join();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "posted", "waited", "exit"}));
  // run has stopped the queue, so later jobs are refused instead of waiting for a loop that has
  // ended.
  EXPECT_EQ(shell.run_on_ui_thread([] {}).error().kind, ErrorKind::stopped);
}

TEST(HeadlessLoop, FailedSetupEndsTheProgram) {
  HeadlessShell shell(options());
  // EXPECT_THROW checks only the type, so the inner catch compares the text and throws the
  // exception on.
  EXPECT_THROW(
      {
        try {
          shell.run([](Shell&) -> cv::expected<void, std::string> { return cv::unexpected("db"); }, nullptr);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Failed to setup app: db");
          throw;
        }
      },
      std::runtime_error);
}

TEST(HeadlessTray, MenuClicksReportIdsAndCheckMarksFollowTheApp) {
  HeadlessShell shell(options());
  std::vector<std::string> clicks;
  TrayIconSpec spec{
      "corvantis", "Corvantis", std::nullopt,
      TrayMenu{{TrayTextItem{"notes", "Notes"}, TraySeparator{}, TrayCheckItem{"pause_clipboard", "Save", true}}},
      [&](const std::string& id) { clicks.push_back(id); }};
  // The spec is passed by value, so it is still whole for the second try, which fails because the
  // id is taken.
  ASSERT_TRUE(shell.create_tray(spec));
  EXPECT_EQ(shell.create_tray(spec).error().kind, ErrorKind::tray_exists);

  EXPECT_TRUE(shell.click_tray("corvantis", "notes"));
  EXPECT_TRUE(shell.click_tray("corvantis", "pause_clipboard"));
  EXPECT_FALSE(shell.click_tray("corvantis", "missing"));
  EXPECT_EQ(clicks, (std::vector<std::string>{"notes", "pause_clipboard"}));
  // Index 2 is the check item, after the text item and the separator. The tray is read afresh at
  // each call.
  auto checked = [&] { return std::get<TrayCheckItem>(shell.tray("corvantis")->menu.items[2]).checked; };
  EXPECT_TRUE(checked());  // a click alone leaves the mark to the app

  // Called off the UI thread, the change is in place once the worker has ended, with no pump in
  // between.
  std::thread worker([&] { ASSERT_TRUE(shell.set_tray_item_checked("corvantis", "pause_clipboard", false)); });
  worker.join();
  EXPECT_FALSE(checked());

  // Replaces the whole menu: three items become one.
  ASSERT_TRUE(shell.set_tray_menu("corvantis", TrayMenu{{TrayTextItem{"quit", "Quit"}}}));
  EXPECT_EQ(shell.tray("corvantis")->menu.items.size(), 1u);
  ASSERT_TRUE(shell.remove_tray("corvantis"));
  EXPECT_FALSE(shell.has_tray("corvantis"));
  // The id is well formed, so this error comes from the backend finding no tray and not from the
  // id check.
  EXPECT_EQ(shell.set_tray_tooltip("corvantis", "x").error().kind, ErrorKind::tray_missing);
}

TEST(HeadlessTray, ClicksReachEnabledItemsInSubmenusAndEveryCallIsRecorded) {
  HeadlessShell shell(options());
  std::vector<std::string> clicks;
  TrayIconSpec spec{"ai-usage",
                    "AI usage",
                    std::nullopt,
                    TrayMenu{{TrayTextItem{"ai-h0", "Codex", false}, TraySeparator{},
                              TraySubmenu{"ai-ring",
                                          "Track",
                                          {TrayCheckItem{"ai-ring-auto", "Automatic", true},
                                           TrayCheckItem{"ai-ring-0-0", "Codex", false, false}}}}},
                    [&](const std::string& id) { clicks.push_back(id); },
                    "",
                    true};
  ASSERT_TRUE(shell.create_tray(spec));
  struct Case {
    std::string item;
    bool clicked;
  };
  const Case cases[] = {
      {"ai-ring-auto", true},  // inside the submenu
      {"ai-ring", false},      // a submenu opens, it reports no click
      {"ai-h0", false},        // disabled
      {"ai-ring-0-0", false},  // disabled inside the submenu
      {"nowhere", false},
  };
  // A click counts only for an enabled item that is not itself a submenu, at any depth.
  for (const auto& c : cases) EXPECT_EQ(shell.click_tray("ai-usage", c.item), c.clicked) << c.item;
  EXPECT_EQ(clicks, std::vector<std::string>{"ai-ring-auto"});
  EXPECT_TRUE(shell.tray("ai-usage")->menu_on_left_click);

  // The item is named by its id alone, although it sits inside a submenu.
  ASSERT_TRUE(shell.set_tray_item_text("ai-usage", "ai-ring-auto", "Automatique"));
  ASSERT_TRUE(shell.set_tray_item_checked("ai-usage", "ai-ring-auto", false));
  // A copy of the submenu, taken after both changes so that it shows them.
  const auto sub = std::get<TraySubmenu>(shell.tray("ai-usage")->menu.items[2]);
  EXPECT_EQ(std::get<TrayCheckItem>(sub.items[0]).text, "Automatique");
  EXPECT_FALSE(std::get<TrayCheckItem>(sub.items[0]).checked);
  // One pixel of four channels needs 1 x 1 x 4 = 4 bytes; the single byte tried below is refused.
  ASSERT_TRUE(shell.set_tray_image("ai-usage", RgbaImage{1, 1, {1, 2, 3, 4}}));
  EXPECT_EQ(shell.tray("ai-usage")->image->pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  ASSERT_TRUE(shell.set_tray_title("ai-usage", "42%"));
  EXPECT_EQ(shell.tray("ai-usage")->title, "42%");
  EXPECT_EQ(shell.set_tray_image("ai-usage", RgbaImage{1, 1, {1}}).error().text(), "invalid argument: tray image size");
  ASSERT_TRUE(shell.remove_tray("ai-usage"));
  EXPECT_EQ(shell.set_tray_title("ai-usage", "x").error().kind, ErrorKind::tray_missing);
  // What reached the backend, the refused image and the call on a removed tray left out or in as they went.
  EXPECT_EQ(shell.take_tray_calls(),
            (std::vector<std::string>{"create_tray ai-usage", "set_tray_item_text ai-usage ai-ring-auto",
                                      "set_tray_item_checked ai-usage ai-ring-auto", "set_tray_image ai-usage",
                                      "set_tray_title ai-usage", "remove_tray ai-usage", "set_tray_title ai-usage"}));
  // Taking the calls empties the record.
  EXPECT_TRUE(shell.take_tray_calls().empty());
}

TEST(HeadlessShortcuts, AddedLaterRegisterPressAndFail) {
  HeadlessShell shell(options());
  EXPECT_EQ(shell.global_shortcuts(), nullptr);
  // Makes the next add fail; passing nullopt below lifts that.
  shell.fail_adding_global_shortcuts(Error{ErrorKind::platform, "no X11"});
  EXPECT_FALSE(shell.add_global_shortcuts());
  shell.fail_adding_global_shortcuts(std::nullopt);
  auto added = shell.add_global_shortcuts();
  ASSERT_TRUE(added);
  // The first star unwraps the result, the second follows the pointer in it.
  GlobalShortcuts& shortcuts = **added;

  std::vector<ShortcutState> presses;
  shell.recording_shortcuts()->refuse("Ctrl+Alt+V");
  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+N", [&](ShortcutState s) { presses.push_back(s); }));
  // The empty callback does no harm, as the refused shortcut is never registered.
  EXPECT_EQ(shortcuts.register_shortcut("Ctrl+Alt+V", {}).error().kind, ErrorKind::shortcut_refused);
  EXPECT_TRUE(shell.recording_shortcuts()->press("Ctrl+Alt+N", ShortcutState::pressed));
  EXPECT_TRUE(shell.recording_shortcuts()->press("Ctrl+Alt+N", ShortcutState::released));
  EXPECT_EQ(presses, (std::vector{ShortcutState::pressed, ShortcutState::released}));

  ASSERT_TRUE(shortcuts.unregister_all());
  // press returns false once the shortcut is no longer registered, and the callback is not run.
  EXPECT_FALSE(shell.recording_shortcuts()->press("Ctrl+Alt+N", ShortcutState::pressed));
  EXPECT_EQ(shortcuts.unregister("Ctrl+Alt+N").error().kind, ErrorKind::shortcut_missing);
  shell.recording_shortcuts()->fail_with(Error{ErrorKind::platform, "grab failed"});
  // The failure set above is reported even though nothing is registered any more.
  EXPECT_FALSE(shortcuts.unregister_all());
}

TEST(HeadlessServices, RecordCallsAndCanBeToldToFail) {
  HeadlessShell shell(options());
  ASSERT_TRUE(shell.url_opener()->open("https://example.org"));
  // Refused by its scheme, and so missing from the opened list checked next.
  EXPECT_EQ(shell.url_opener()->open("file:///etc/passwd").error().kind, ErrorKind::url_refused);
  EXPECT_EQ(shell.recording_url_opener()->opened(), std::vector<std::string>{"https://example.org"});

  // The answer is set beforehand, since no user is there to choose a folder.
  shell.recording_folder_picker()->answer_with("/home/u/projects");
  EXPECT_EQ(*shell.folder_picker()->pick_folder(), std::filesystem::path("/home/u/projects"));

  Autostart& autostart = *shell.autostart();
  EXPECT_EQ(shell.recording_autostart()->extra_args(), std::vector<std::string>{"--background"});
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(*autostart.is_enabled());
  shell.recording_autostart()->fail_with(Error{ErrorKind::io, "read-only"});
  // The "i/o error: " part comes from the error's kind, the rest from its message.
  EXPECT_EQ(autostart.disable().error().text(), "i/o error: read-only");

  std::vector<std::string> forwarded;
  ShellOptions o = options();
  // The optional may be followed because options() has filled it.
  o.single_instance->on_second_instance = [&](const auto& args, const auto& cwd) {
    forwarded = args;
    // The directory goes after the arguments, so one vector checks both.
    forwarded.push_back(cwd.string());
  };
  HeadlessShell with_handler(o);
  EXPECT_TRUE(with_handler.second_launch({"corvantis", "toggle", "clip"}, "/tmp"));
  EXPECT_EQ(forwarded, (std::vector<std::string>{"corvantis", "toggle", "clip", "/tmp"}));

  // Only the identifier is set: services not asked for are null, and a second launch is not taken
  // over.
  ShellOptions bare_options;
  bare_options.app_identifier = "dev.cv.test";
  HeadlessShell bare(bare_options);
  EXPECT_EQ(bare.url_opener(), nullptr);
  EXPECT_EQ(bare.autostart(), nullptr);
  EXPECT_FALSE(bare.second_launch({"x"}, "/"));
}

}  // namespace
}  // namespace cv::shell::headless
