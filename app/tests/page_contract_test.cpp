// The commands the web pages' fakes answer, called through the real dispatcher in a realistic
// state (real database files and folders, real processes and sockets, the sync service
// stand-in), their answers compared with ui/tests/contract/<area>.json (page_contract.hpp).
#include <gtest/gtest.h>

#include <fstream>

#include "app_fixture.hpp"
#include "clipboard_fixture.hpp"
#include "cv/base64.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/ports/ports.hpp"
#include "cv/process/child.hpp"
#include "cv/records/ai_usage.hpp"
#include "cv/records/app.hpp"
#include "cv/records/clipboard.hpp"
#include "cv/records/hotkeys.hpp"
#include "cv/records/notes.hpp"
#include "cv/records/ports.hpp"
#include "cv/records/runtimes.hpp"
#include "cv/records/sync.hpp"
#include "cv/records/sysmon.hpp"
#include "cv/records/updater.hpp"
#include "cv/records/windows.hpp"
#include "cv/runtimes/probe.hpp"
#include "cv/runtimes/system.hpp"
#include "cv/testing/sync_service_stand_in.hpp"
#include "cv/testing/wait.hpp"
#include "cv/updater/fake/updater.hpp"
#include "hotkeys/hotkeys.hpp"
#include "loopback_listener.hpp"
#include "page_contract.hpp"
#include "ports/commands.hpp"
#include "ports/module.hpp"
#include "runtimes_fixture.hpp"
#include "sync_device.hpp"
#include "sysmon/sysmon.hpp"
#include "updater/updater.hpp"
#include "windows/windows.hpp"

namespace cv::app {
namespace {

namespace fs = std::filesystem;
using test::ContractFile;

// What a note's id is written as: the ids are random.
constexpr char kNoteId[] = "0190a5e2-7c3b-7000-8000-000000000001";

// A picture of one flat value: each of the four bytes of a pixel is 120, so 3 by 2 makes 24 bytes.
// The width is widened before the multiplication so that the product is not worked out in 32 bits.
// Calls with the same size give the same pixels, which keeps recorded arguments made from them
// alike from run to run.
std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height) {
  imaging::Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 120)};
  return *imaging::encode_png(image);
}

// Checks the comparison itself on small JSON texts, without calling a command, so a failure here
// points at the shape rule and not at a native answer.
TEST(PageContractShape, DifferencesNameTheirPathAndNullStandsInOnlyWhereNullable) {
  struct Case {
    std::string name;
    std::string fixture;
    std::string answer;
    std::vector<std::string> nullable;
    // The exact lines expected, in the order the comparison finds them: the fixture's keys are
    // walked first, so a missing key is named before an extra one.
    std::vector<std::string> differences;
  };
  const Case cases[] = {
      {"the same keys and types", R"({"a":1,"b":["x"]})", R"({"a":2,"b":["y","z"]})", {}, {}},
      {"a missing and an extra key",
       R"({"a":1,"b":2})",
       R"({"a":1,"c":3})",
       {},
       {"$: no key b in the answer", "$: key c is not in the fixture"}},
      {"another type, in an element",
       R"([{"a":"x"}])",
       R"([{"a":"x"},{"a":1}])",
       {},
       {"$[1].a: string in the fixture, number in the answer"}},
      {"null where the fixture has a value",
       R"({"a":"x"})",
       R"({"a":null})",
       {},
       {"$.a: string in the fixture, null in the answer"}},
      {"null at a nullable path", R"([{"a":"x"}])", R"([{"a":null}])", {"$[].a"}, {}},
      {"anything at a nullable path the fixture has null at", R"({"a":null})", R"({"a":{"b":1}})", {"$.a"}, {}},
      {"a value where the fixture has null, not nullable",
       R"({"a":null})",
       R"({"a":1})",
       {},
       {"$.a: null in the fixture, number in the answer"}},
      {"elements where the fixture's array is empty",
       R"({"a":[]})",
       R"({"a":[1,2]})",
       {},
       {"$.a: an empty array in the fixture, 2 elements in the answer"}},
  };
  // The whole list is compared, so a line too many, a lost line or another order fails the case as
  // well.
  for (const auto& c : cases)
    EXPECT_EQ(test::shape_differences(json::Value::parse(c.fixture), json::Value::parse(c.answer), c.nullable),
              c.differences)
        << c.name;
  // The vector adds "[]" to "$" and the record adds its one optional member, which gives
  // "$[].conflictOf".
  EXPECT_EQ(test::nullable_paths<std::vector<records::Note>>(), std::vector<std::string>{"$[].conflictOf"});
  // The optional around the record gives "$" itself, then its optional members follow in the order
  // the record lists its fields. An optional member added to the record or moved in it has to be
  // changed here too. The inner parentheses keep the commas of the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(test::nullable_paths<std::optional<records::SyncStatus>>(),
            (std::vector<std::string>{"$", "$.lastSyncAt", "$.lastError", "$.lastReport", "$.account", "$.notice",
                                      "$.keyring", "$.lastErrorKind"}));
}

// A started program over a real database file, with a data folder and an updater of its own.
template <class Base>
class OnFiles : public Base {
 protected:
  // The folder and the updater are members, so they exist before this body runs although they are
  // declared further down. The base is a template parameter, hence the "this->" on its members. An
  // ASSERT cannot be used in a constructor: a database that does not open is noted as a failure
  // and the state is left without one.
  OnFiles() {
    this->data_dir = dir.path();
    this->update_service = updates;
    auto db = core::Database::open(dir / "corvantis.db", migration_modules());
    EXPECT_TRUE(db) << db.error().text();
    if (db) this->manage_state(std::move(*db));
  }
  // The function holds the fixture's address, so a ContractFile made with it must stay inside the
  // test body. There its destructor runs while the fixture is still whole.
  ContractFile::Call caller() {
    return [this](std::string_view name, std::string args) { return this->call(name, std::move(args)); };
  }

  cv::testing::TempDir dir;
  std::shared_ptr<updater::fake::FakeUpdater> updates = std::make_shared<updater::fake::FakeUpdater>();
};

using AppContract = OnFiles<test::AppFixture>;

// The answers are collected call by call, and the comparison with the file happens when the
// contract goes out of scope at the end of the body. The file keeps one entry per command name, so
// a second call of the same command would replace the first one's entry.
TEST_F(AppContract, TheApplicationCommandsAnswerAsRecorded) {
  ContractFile contract{"app", caller()};
  contract.steady_text(dir.path().string(), "/home/ana/.local/share/corvantis");
  contract.answer<records::LanguageInfo>("app_get_language");
  contract.answer<records::LanguageInfo>("app_set_language", R"({"language":"fr"})");
  contract.answer<records::OnboardingInfo>("app_onboarding");
  // A command without a result is given std::nullptr_t, which has no nullable paths: the fixture
  // holds null and a value in the answer is reported.
  contract.answer<std::nullptr_t>("app_onboarding_finish");
  contract.answer<records::AppInfo>("app_info");
  contract.answer<bool>("app_autostart_set", R"({"enabled":true})");
  contract.answer<bool>("app_autostart_get");
  contract.answer<std::nullptr_t>("app_show", R"({"target":"notes"})");
  contract.answer<std::nullptr_t>("diag_focus_report",
                                  R"({"report":{"label":"clip-popup","documentFocused":true,"inputFocused":true,)"
                                  R"("sentAtMs":1699999999990,"shownAtMs":1700000000000}})");
  contract.answer<std::nullptr_t>("app_quit");
}

TEST_F(AppContract, TheHotkeyCommandsAnswerAsRecorded) {
  // The shortcuts are added to the shell before anything registers on them, and the state and the
  // registration both start from the defaults, so the two agree when the first command is called.
  ASSERT_TRUE(shell.add_global_shortcuts());
  state_of<HotkeysState>().config.with([](HotkeyConfig& c) { c = default_hotkeys(); });
  ASSERT_TRUE(register_hotkeys(app, HotkeyStrategy::Plugin, default_hotkeys()));
  ContractFile contract{"hotkeys", caller()};
  contract.answer<records::HotkeysView>("hotkeys_get");
  contract.answer<records::HotkeyCheck>("hotkeys_check", R"({"target":"notes","accel":"ctrl+alt+k"})");
  contract.answer<records::HotkeyConfig>("hotkeys_set", R"({"target":"quick-note","accel":"Ctrl+Alt+Q"})");
  contract.answer<std::nullptr_t>("hotkeys_suspend");
  contract.answer<std::nullptr_t>("hotkeys_resume");
  // Comes after the change to "quick-note", so there is a binding that differs from the defaults
  // to reset.
  contract.answer<records::HotkeyConfig>("hotkeys_reset");
}

TEST_F(AppContract, TheNotesCommandsAnswerAsRecorded) {
  ContractFile contract{"notes", caller()};
  // Created first, because the calls below need its random id in their arguments.
  const std::string id = contract.answer<records::Note>("notes_create",
                                                        R"({"title":"Groceries","body":"milk\n\n- [ ] bread"})")["id"];
  // Arguments are compared by value, not by shape, so the random id must be replaced even when
  // nothing is recorded. The call {"id":"<random>"} is kept as
  // {"id":"0190a5e2-7c3b-7000-8000-000000000001"}. The replacement is made only when the contract
  // ends, so it also reaches the note created above.
  contract.steady_text(id, kNoteId);
  const std::string of_note = R"({"id":")" + id + R"("})";
  contract.answer<records::Note>("notes_update", R"({"id":")" + id + R"(","pinned":true})");
  contract.answer<std::vector<records::Note>>("notes_list");
  // The word is in the note's body, so the list has an element. An empty recorded array would say
  // nothing about the shape of a note and would match only another empty one.
  contract.answer<std::vector<records::Note>>("notes_search", R"({"query":"milk"})");
  contract.answer<std::optional<records::Note>>("notes_get", of_note);
  // The note is read before it is deleted and restored after it, so each of the three calls meets
  // the state it needs.
  contract.answer<std::nullptr_t>("notes_delete", of_note);
  contract.answer<records::Note>("notes_restore", of_note);

  const auto png = png_of(3, 2);
  // Base64 text has no quote or backslash, so it can be put between the quotes of the JSON
  // arguments without escaping.
  const std::string data = base64::encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  // The data and the hash stand in the arguments as they are, with no fixed text in their place.
  // They must therefore come out the same on each run, and other picture bytes mean recording
  // again.
  const std::string hash = contract.answer<std::string>("note_image_add", R"({"data":")" + data + R"("})");
  contract.answer<std::optional<std::string>>("note_image", R"({"hash":")" + hash + R"("})");
  // The clipboard is filled right before the paste, with a picture of another size than the one
  // added above.
  desktop_clipboard->set_content({{desktop_clipboard->register_format("PNG"), png_of(4, 4)}});
  contract.answer<std::optional<std::string>>("note_image_paste");
}

TEST_F(AppContract, TheAiUsageCommandsAnswerAsRecorded) {
  // One provider has a usage window that resets an hour after the test's time, 3,600,000 ms on.
  // The other has no windows and the text "no_data", so the view is recorded with both a full and
  // a bare provider.
  ai_tools->claude = records::ProviderUsage{
      "claude", "Claude",     "Max", {{"five_hour", "5-hour limit", 42.0, test::kNowMs + 3'600'000, "resets at 14:00"}},
      "live",   test::kNowMs, {}};
  ai_tools->codex = records::ProviderUsage{"codex", "Codex", {}, {}, "local", {}, "no_data"};
  ContractFile contract{"ai", caller()};
  contract.answer<records::AiUsageView>("ai_usage_refresh");
  contract.answer<std::nullptr_t>("ai_set_tray", R"({"enabled":false})");
  // Names the provider and the window that were set up above.
  contract.answer<std::nullptr_t>("ai_set_ring", R"({"choice":{"provider":"claude","window":"five_hour"}})");
  contract.answer<std::nullptr_t>("ai_set_claude_keychain", R"({"on":true})");
  contract.answer<records::AiUsageView>("ai_usage_get");
}

TEST_F(AppContract, TheSystemMonitorCommandsAnswerAsRecorded) {
  environment["LANG"] = "en_US.UTF-8";
  // Shifted as a 64-bit number because the sizes below do not fit in 32 bits: 480 times this is
  // 515,396,075,520.
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  machine->set_cpu(23.4f, 8);
  machine->set_memory({16 * kGiB, 10 * kGiB});
  // The fake machine finds its system disk by the Windows rule.
  machine->set_disks({{"C:\\", {480 * kGiB, 360 * kGiB}}});
  {
    // The block makes the contract compare or write its file before the thread is stopped below.
    ContractFile contract{"sysmon", caller()};
    contract.answer<records::SysmonView>("sysmon_get");
    contract.answer<records::SysmonView>("sysmon_set_tray", R"({"shown":{"cpu":true,"ram":true,"disk":false}})");
  }
  // Called in the body, while the fixture and the state handed over here still exist.
  stop_sysmon_thread(state_of<SysmonState>());
}

TEST_F(AppContract, TheUpdaterCommandsAnswerAsRecorded) {
  {
    ContractFile contract{"update", caller()};
    contract.answer<records::UpdateInfo>("update_status");
    contract.answer<records::UpdateInfo>("update_set_auto", R"({"enabled":false})");
    contract.answer<records::UpdateInfo>("update_check");
  }
  // Stopped after the contract's block has ended and before the fixture is taken down, as in the
  // system monitor's test.
  stop_updater_thread(state_of<UpdateState>());
}

// ---------------------------------------------------------------- the clipboard history

class ClipboardContract : public test::ClipboardFixture {
 protected:
  ClipboardContract() { start_state(); }
};

TEST_F(ClipboardContract, TheClipboardCommandsAnswerAsRecorded) {
  // A text, a pinned picture that leads the list and a file list, each a second newer.
  {
    // The guard holds the connection for this block only. It must be gone before the commands
    // below are called, since they work on the same database.
    auto guard = core::lock_connection(state().db);
    auto& c = guard->connection();
    std::ofstream(dir / "report.pdf") << "x";
    auto prepared = clipboard::prepare_image("image/png", png_of(8, 6), {});
    ASSERT_TRUE(prepared);
    const std::vector<std::string> files{(dir / "report.pdf").string()};
    // Starts ten seconds before the popup opens and is raised before each use, so the items are
    // stamped 9, 8 and 7 seconds before that moment.
    std::int64_t at = test::kClipStartMs - 10'000;
    using Item = clipboard::CaptureItem;
    // The loop copies its items, and the picture is passed by reference, so the prepared image has
    // to outlive the loop.
    for (const Item& item :
         {Item{Item::Text{"alpha"}}, Item{Item::Image{std::cref(*prepared)}}, Item{Item::Files{files}}})
      ASSERT_TRUE(clipboard::ClipStore::add(c, dir / "clipboard-images", item, "xclip", at += 1000, {}));
    // Ids follow the order of adding in the new database: 1 is the text, 2 the picture and 3 the
    // files. The commands below rely on the same numbers.
    ASSERT_TRUE(clipboard::ClipStore::set_pinned(c, 2, true));
  }
  // The popup opened over an editor, which a paste brings back.
  constexpr platform::WindowHandle kEditor = 0x2a00007;
  fake.paste.use_clock(*steady, steady->now());
  fake.paste.add_window(kEditor);
  // The editor must be the foreground window before the popup is shown, as it is the window the
  // popup opens over.
  fake.foreground_window.current = kEditor;
  show_window(app, WindowTarget::Clipboard, test::kClipStartMs);

  // Only the paste goes through call_stepping, because the fake paste was put on the fixture's own
  // clock above. The other commands are called directly.
  ContractFile contract{"clipboard", [this](std::string_view name, std::string args) {
                          if (name == "clip_paste") return call_stepping(name, std::move(args));
                          return call(name, std::move(args));
                        }};
  contract.steady_text(dir.path().string(), "/home/ana");
  contract.answer<std::vector<records::ClipEntry>>("clip_list");
  contract.answer<std::vector<records::ClipEntry>>("clip_search", R"({"query":"alp"})");
  contract.answer<records::ClipEntry>("clip_pin", R"({"id":1,"pinned":true})");
  contract.answer<std::nullptr_t>("clip_copy", R"({"id":1})");
  contract.answer<std::nullptr_t>("clip_paste", R"({"id":1})");
  // Paused before the status is asked for, so the status is that of a paused history.
  contract.answer<std::nullptr_t>("clip_set_paused", R"({"paused":true,"minutes":30})");
  contract.answer<records::ClipStatus>("clip_status");
  contract.answer<std::nullptr_t>("clip_set_auto_paste", R"({"enabled":true})");
  contract.answer<records::PasteInfo>("clip_paste_info");
  contract.answer<std::nullptr_t>("clipboard_write", R"({"text":"http://localhost:5173"})");
  contract.answer<std::nullptr_t>("clip_delete", R"({"id":3})");
  // Last, because it empties the list. The text and the picture are pinned by now and the file
  // list is deleted. The answer is compared only as a number, so the count itself may differ from
  // the recorded one.
  contract.answer<std::uint64_t>("clip_clear", R"({"keepPinned":true})");
}

// ---------------------------------------------------------------- the ports tab

class PortsContract : public ::testing::Test {
 protected:
  PortsContract() { PortsModule::register_commands(dispatcher); }

  // Static, because it is called to build the shell member while the fixture is still being
  // constructed. Setting the opener's options gives the shell the recording opener that the test
  // later makes fail.
  static shell::ShellOptions options() {
    shell::ShellOptions o = test::headless_options();
    o.url_opener = shell::UrlOpenerOptions{};
    return o;
  }

  // The order of these members matters: the app is built from the shell and the runtime, and the
  // dispatcher from the app. They are destroyed in the reverse order.
  shell::headless::HeadlessShell shell{options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  App app{shell, runtime};
  Dispatcher dispatcher{app, "app://localhost"};
};

TEST_F(PortsContract, ThePortsCommandsAnswerAsRecorded) {
  // Our own listening socket, written as a development server's; another server to stop.
  const test::LoopbackListener listener;
  const std::uint16_t port = listener.port();
  // Port 0 lets the system choose a free port, so the test cannot collide with a server already
  // running. The number has to be found by a scan afterwards.
  auto child = process::spawn({"/usr/bin/python3", {"-m", "http.server", "0", "--bind", "127.0.0.1"}, {}});
  ASSERT_TRUE(child);
  std::optional<records::PortEntry> served;
  // The child needs a moment before it listens, and a scan may fail, so both are simply tried
  // again. The start time is waited for as well, because it is read below and sent along with the
  // pid.
  ASSERT_TRUE(cv::testing::eventually([&] {
    if (const auto ports = ports::list_ports())
      for (const auto& e : *ports)
        if (e.pid == child->pid()) served = e;
    return served.has_value() && served->started.has_value();
  }));
  // Left without its closing brace so that each call can add members: the first adds only "}", the
  // second puts "force" and "port" before it.
  const std::string of_child = R"({"pid":)" + std::to_string(child->pid()) + R"(,"started":)" +
                               std::to_string(*served->started);
  // Changes only the kept copy, after the command was called with the real numbers. Pid, start
  // time and port differ on each run and arguments are compared by value, so a call is kept as pid
  // 4242, started 5123456 and, where it has one, port 8000.
  const auto child_as_server = [](json::Value& entry) {
    entry["args"]["pid"] = 4242;
    entry["args"]["started"] = 5123456;
    if (entry["args"].contains("port")) entry["args"]["port"] = 8000;
  };
  {
    ContractFile contract{"ports", [this](std::string_view name, std::string args) {
                            return test::call_command(dispatcher, name, std::move(args));
                          }};
    // Only the row of our own socket goes into the file, with fixed values. The comparison still
    // takes the answer as it came, so the row of every other socket on the machine must have the
    // recorded row's shape too, null being accepted at the optional members.
    contract.answer<std::vector<records::PortEntry>>("ports_scan", "{}", [port](json::Value& entry) {
      json::Value ours = json::Value::array();
      for (json::Value row : entry["answer"]) {
        if (row["port"] != port) continue;
        for (auto [key, value] : {std::pair<std::string, json::Value>{"port", 5173},
                                  {"pid", 4242},
                                  {"cmdline", "node /home/ana/site/node_modules/.bin/vite"},
                                  {"user", "ana"},
                                  {"started", 5123456}})
          if (row.contains(key)) row[key] = value;
        ours.push_back(row);
      }
      entry["answer"] = ours;
    });
    contract.answer<bool>("ports_is_alive", of_child + "}", child_as_server);
    // After the question whether it is alive, since this call stops the child.
    contract.answer<std::nullptr_t>(
        "ports_kill", of_child + R"(,"force":false,"port":)" + std::to_string(served->port) + "}", child_as_server);
    // An open the desktop's opener fails: the error the page words from its reason.
    shell.recording_url_opener()->fail_with(shell::Error{
        shell::ErrorKind::platform,
        "xdg-open could not open http://localhost:5173: no program to open it with was found (exit status 3)"});
    contract.rejection("ports_open", R"({"port":5173})");
    // A rejection is recorded without nullable paths, so a null in the error must be null in the
    // fixture and the other way round.
    contract.rejection("ports_stop_container", R"({"id":"abc"})");
  }
  (void)child->reap();
}

// ---------------------------------------------------------------- the versions tab

class RuntimesContract : public OnFiles<test::RuntimesFixture> {
 protected:
  RuntimesContract() {
    // The id is also used as the second text, and the folder has a "v" before it: "20.11.0" lies
    // in .nvm/versions/node/v20.11.0.
    const auto version = [this](std::string id) {
      const fs::path path = home() / ".nvm/versions/node" / ("v" + id);
      return records::InstalledVersion{id, id, path.string(), 190'000'000, false};
    };
    // The lists fit the calls below: 22.1.0 can be had but is not installed, so it can be
    // installed, and 18.19.0 is installed with 18.20.0 suggested, which is the upgrade asked for.
    languages = {{"nvm",
                  "node",
                  {version("20.11.0"), version("18.19.0")},
                  "20.11.0",
                  std::vector<std::string>{"22.1.0", "20.11.0", "18.20.0"},
                  false,
                  std::vector<runtimes::UpdateSuggestion>{{"18.19.0", "18.19.0", "18.20.0", "18.20.0"}},
                  {home() / ".nvm/versions/node/v20.11.0/bin"}}};
    // The PATH finds the system's node first.
    runtimes_detect = [this] {
      auto system = std::make_shared<runtimes::System>();
      system->probe.home = home();
      system->probe.shell = "bash";
      system->probe.tools["node"] = runtimes::ProbeBin{"/usr/bin/node", "v18.13.0"};
      // rustup's proxy without a toolchain: it does not start, and says why.
      const std::string no_default =
          "error: rustup could not choose a version of rustc to run, because one wasn't specified explicitly, and no "
          "default is configured.";
      system->probe.tools["rustc"] = runtimes::ProbeBin{(home() / ".cargo/bin/rustc").string(), no_default, no_default};
      for (const auto& l : languages)
        system->managers.push_back(std::make_unique<test::ScriptedManager>(l, folder.path(), listings));
      return std::shared_ptr<const runtimes::System>(std::move(system));
    };
  }
  // A job that is not there yet counts as not ended, so the wait cannot pass before one has been
  // started.
  bool job_ended() {
    return wait_until([&] {
      const auto j = job();
      return j && !j->running;
    });
  }
};

TEST_F(RuntimesContract, TheVersionsCommandsAnswerAsRecorded) {
  ContractFile contract{"runtimes", caller()};
  contract.steady_text(home().string(), "/home/ana");
  // The home and the data folder are two changing paths. The contract replaces the longer text
  // first, whichever order they are given in here.
  contract.steady_text(dir.path().string(), "/home/ana/.local/share/corvantis");
  contract.answer<std::vector<records::Runtime>>("runtimes_scan", R"({"force":false})");
  contract.answer<records::VersionsList>("runtimes_available", R"({"lang":"node"})");
  contract.answer<std::nullptr_t>("runtimes_available_cancel", R"({"lang":"node"})");
  contract.answer<std::vector<records::VersionChange>>("runtimes_updates");
  contract.answer<std::nullptr_t>("runtimes_run", R"({"lang":"node","action":"install","version":"22.1.0"})");
  // The command answers before its job is done. The upgrade must wait for the install to end, or
  // it would be asked for while another job runs.
  ASSERT_TRUE(job_ended());
  contract.answer<std::nullptr_t>("runtimes_upgrade", R"({"lang":"node","from":"18.19.0","to":"18.20.0"})");
  ASSERT_TRUE(job_ended());
  // Asked for after a job has ended, so that the answer is a record. With null in the fixture, an
  // optional answer would match whatever came and its shape would go unchecked.
  contract.answer<std::optional<records::RuntimeJob>>("runtimes_job");
  contract.answer<std::nullptr_t>("runtimes_cancel");

  contract.answer<records::ShellApplied>("runtimes_shell_apply", R"({"lang":"node"})");
  contract.answer<records::ShellFix>("runtimes_shell_fix", R"({"lang":"node"})");
  contract.answer<bool>("runtimes_shell_undo", R"({"lang":"node"})");
  // Opening the file this way drops whatever the calls above left in it, so the automatic setting
  // starts from a file with one unrelated line. The stream is a temporary, so the text is written
  // out before the next call.
  std::ofstream(home() / ".bashrc") << "export EDITOR=vim\n";
  contract.answer<records::AutoApply>("runtimes_auto_apply");
  contract.answer<records::ShellApplied>("runtimes_set_auto_apply", R"({"on":true})");

  fs::create_directories(home() / "site");
  shell.recording_folder_picker()->answer_with(home() / "site");
  // Kept as JSON so that dump() gives the path back quoted and escaped for the next arguments.
  // These again lack the closing brace, which each of the two calls adds.
  const json::Value picked = contract.answer<std::optional<std::string>>("runtimes_pick_folder");
  const std::string dir_arg = R"({"dir":)" + picked.dump() + R"(,"lang":"node")";
  // Set before it is read, so that the project has a version to answer with.
  contract.answer<std::string>("runtimes_project_set", dir_arg + R"(,"version":"20.11.0"})");
  contract.answer<records::ProjectPin>("runtimes_project_get", dir_arg + "}");
}

// ---------------------------------------------------------------- sync

TEST(SyncContract, TheSyncCommandsAnswerAsRecorded) {
  // Declared before the address and the devices, so the service is still there when they are
  // destroyed at the end.
  cv::testing::SyncServiceStandIn service;
  test::SyncUrl url{service.base_url()};
  test::SyncDevice a{"0190a5e2-7c3b-7000-8000-00000000000a"}, b{"0190a5e2-7c3b-7000-8000-00000000000b"};
  // The second device joins; every other call is the first one's.
  ContractFile contract{"sync", [&](std::string_view name, std::string args) {
                          return (name == "sync_join" ? b : a).call(name, std::move(args));
                        }};
  const json::Value setup = contract.answer<records::SyncSetup>("sync_enable", R"({"passphrase":"correct horse"})");
  // A call that went wrong comes back as null, and the members read below would not exist, so the
  // test stops here.
  ASSERT_TRUE(setup.is_object());
  const std::string code = setup["syncCode"].get<std::string>();
  // The code is also an argument of the join further down, where it would differ from the fixture
  // on each run if it were not replaced.
  contract.steady_text(code, "CV1-ABCDEF-GHJKLM-NPQRST-UVWXYZ-234567-ABCDEF-GHJKLM");
  contract.steady_text(setup["recoveryKey"].get<std::string>(),
                       "ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-ABCD-EFGH-IJKL-MNOP-QRST");
  contract.steady_text(a.status()["account"].get<std::string>(), "a1b2c3d4e5f6");
  contract.answer<std::string>("sync_code");
  // A note goes up in one pass, published as the sync loop does.
  ASSERT_EQ(a.call("notes_create", R"({"body":"shared"})").substr(0, 3), "ok ");
  const PassOutcome pass = sync_pass(a.app);
  ASSERT_EQ(pass.kind, PassOutcome::Kind::Ran);
  // The pass alone is not enough: its report is published before the status is asked for, so that
  // the recorded status is one after a finished sync.
  publish_sync_success(a.app, pass.report);
  contract.answer<records::SyncStatus>("sync_status");
  contract.answer<std::nullptr_t>("sync_now");
  // The join needs the real code and the passphrase given to the first device. The fixed texts
  // take their place only in what is kept.
  contract.answer<std::nullptr_t>("sync_join", R"({"code":")" + code + R"(","secret":"correct horse"})");
  // The stored secret is removed so that the unlocking has to go by the text it is given. This
  // comes after the pass and the other calls that work with an enabled device.
  ASSERT_TRUE(a.sync().credentials.delete_secret("sync-dek"));
  contract.rejection("sync_unlock", R"({"secret":"wrong horse battery"})");
  contract.answer<std::nullptr_t>("sync_disconnect", R"({"deleteCloud":false})");
}

// ---------------------------------------------------------------- the shell's own window commands

class WindowContract : public ::testing::Test {
 protected:
  // The main window has to exist before a command can be called from it, so the configured windows
  // are created first.
  WindowContract() {
    for (const auto& w : shell_config().windows) EXPECT_TRUE(shell.create_window(w));
  }
  // As the main window's page calls it.
  std::string invoke(std::string_view name, std::string args) {
    // The call is only queued until the shell is pumped. If there is still no answer, the text
    // returned begins with neither "ok " nor "rejected ", so the contract reports a failure and
    // the test does not hang.
    auto pending = shell.invoke(kMainWindow, name, std::move(args));
    shell.pump();
    const auto answer = pending.answer();
    if (!answer) return "no answer";
    return (answer->ok ? "ok " : "rejected ") + answer->json;
  }

  shell::headless::HeadlessShell shell{test::page_options()};
};

TEST_F(WindowContract, TheWindowCommandsAnswerAsRecorded) {
  ContractFile contract{"window",
                        [this](std::string_view name, std::string args) { return invoke(name, std::move(args)); }};
  // Asked before the window is hidden. Only the type is compared, so either boolean would match.
  contract.answer<bool>("plugin:window|is_visible");
  contract.answer<std::nullptr_t>("plugin:window|hide");
}

}  // namespace
}  // namespace cv::app
