// The desktop backend for real: WebKit pages on the app scheme under Xvfb, the tray over
// D-Bus, a keybinder shortcut from xdotool and a second launch of this program. The GTK loop
// runs on the process's main thread, as in the program; the tests run on a thread of their own
// and talk to the shell as app code on worker threads would.
//
// WebKit binds its main run loop to the thread that first used it and tears it down when that
// thread ends; with its IPC threads still delivering, that teardown can deadlock. A UI thread
// that ends before the process did exactly that here, so the loop thread is the main thread,
// which never runs those thread-exit destructors.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "cv/log.hpp"
#include "cv/shell/gtk/gtk_shell.hpp"
#include "cv/shell/gtk/linux_services.hpp"
#include "cv/shell/pending_events.hpp"
#include "shell_contract.hpp"

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using cv::shell::Shell;

constexpr const char* app_id = "dev.corvantis.shelltest";
// Only ever reached when something is broken: a wait that holds returns at once, and a machine
// running other work beside these tests took over a minute for a long message under the
// sanitizers.
constexpr auto generous = 180s;
// Each step of the tear-down, and any one phase under the watchdog, gets this long or fails.
constexpr auto teardown_limit = 30s;
constexpr auto watchdog_limit = 360s;  // longer than one generous wait inside a test

std::string program_path;

// The page asks nothing of native code but through the shell; it reports what it saw.
constexpr std::string_view index_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><script src="/app.js"></script>
<script>window.inlineRan = true;</script></head><body>test page</body></html>)";

constexpr std::string_view app_js = R"JS(
const report = (what) => window.__CV__.invoke('report', what);
document.addEventListener('securitypolicyviolation', (e) =>
  report({ kind: 'csp', directive: e.effectiveDirective }));
window.__CV__.listen('test://ping', (e) => report({ kind: 'event', payload: e.payload }));
// The test makes the page post a message of its choosing, well-formed or not, and hear the reply.
// A text goes through the page script, which marks what it sends as the main frame's: the page's
// own JSON.stringify gives the script the text. Any other value goes to the handler itself, as
// does everything a child frame posts.
const stringify = JSON.stringify;
const postAsPage = async (text) => {
  JSON.stringify = () => text;
  let sent;
  try { sent = window.__CV__.invoke('raw'); } finally { JSON.stringify = stringify; }
  try { return stringify({ ok: true, value: await sent }); } catch (err) { return stringify({ ok: false, error: err }); }
};
const postFromChildFrame = (message) => {
  const frame = document.createElement('iframe');
  document.body.append(frame);
  return frame.contentWindow.webkit.messageHandlers.cv.postMessage(message).finally(() => frame.remove());
};
window.__CV__.listen('test://post', async (e) => {
  const { message, from } = e.payload;
  let reply;
  try {
    if (from === 'child') reply = await postFromChildFrame(message);
    else if (typeof message === 'string') reply = await postAsPage(message);
    else reply = await window.webkit.messageHandlers.cv.postMessage(message);
  } catch (err) { reply = 'threw ' + err; }
  report({ kind: 'raw-answer', id: e.payload.id, reply });
});
// A long message, sent in parts, with a short one right behind it; then the long text echoed back.
window.__CV__.listen('test://long', async (e) => {
  const { id, prefix, count } = e.payload;
  const text = prefix + '\u{1F600}'.repeat(count);
  const held = window.__CV__.invoke('hold', { text });
  await window.__CV__.invoke('echo', { n: id });
  report({ kind: 'short-answered', id });
  const visible = await window.__CV__.invoke('plugin:window|is_visible', { padding: text });
  const answer = await held;
  const echo = await window.__CV__.invoke('echo', { text });
  report({ kind: 'long-answered', id, answer, visible, same: echo.args.text === text, length: echo.args.text.length });
});
// The page of a window that paints ahead: its first visible spell is the one off the screen, held up long
// enough there for the test to show the window meanwhile.
if (window.__CV__.label === 'ahead') {
  let held = false;
  document.addEventListener('visibilitychange', () => {
    report({ kind: 'visibility', state: document.visibilityState });
    if (held || document.visibilityState !== 'visible') return;
    held = true;
    for (const until = Date.now() + 500; Date.now() < until; );
  });
}
window.addEventListener('DOMContentLoaded', async () => {
  const echo = await window.__CV__.invoke('echo', { text: 'hé "quoted"', n: 2 });
  let missing = null;
  try { await window.__CV__.invoke('nope'); } catch (e) { missing = e; }
  let failed = null;
  try { await window.__CV__.invoke('fail'); } catch (e) { failed = e; }
  report({ kind: 'loaded', label: window.__CV__.label, inlineRan: window.inlineRan === true,
           echo, missing, failed });
});
)JS";

class TestAssets final : public cv::shell::AssetProvider {
 public:
  std::optional<cv::shell::Asset> get(std::string_view path) const override {
    const std::vector<std::pair<std::string, std::string>> csp = {
        {"Content-Security-Policy", "default-src 'self'; script-src 'self'"}};
    if (path == "/" || path == "/index.html") return cv::shell::Asset{std::string(index_html), "text/html", csp};
    if (path == "/app.js") return cv::shell::Asset{std::string(app_js), "text/javascript", {}};
    return std::nullopt;
  }
};

// What the UI thread saw, for the test thread to wait on.
class Seen {
 public:
  void add(json item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    changed_.notify_all();
  }
  // The first item that matches, once it arrived; none after the generous wait.
  std::optional<json> wait_for(const std::function<bool(const json&)>& match) {
    std::unique_lock lock(mutex_);
    std::optional<json> found;
    changed_.wait_for(lock, generous, [&] {
      for (const auto& item : items_) {
        if (match(item)) {
          found = item;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Whether `n` items that match arrived within the generous wait.
  bool wait_for_count(const std::function<bool(const json&)>& match, std::ptrdiff_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, generous, [&] { return std::count_if(items_.begin(), items_.end(), match) >= n; });
  }
  std::ptrdiff_t count(const std::function<bool(const json&)>& match) {
    std::lock_guard lock(mutex_);
    return std::count_if(items_.begin(), items_.end(), match);
  }
  std::vector<json> all() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> items_;
};

Seen seen;
// Set by the setup step before `started` is fulfilled, never written again.
Shell* shell = nullptr;
std::string build_failure;  // why there is no shell, also set before `started`
std::promise<void> started;
std::promise<int> loop_result;
std::shared_future<int> loop_done = loop_result.get_future().share();
bool stopped_after_loop = false;  // written before loop_result is fulfilled
std::promise<void> destroyed;     // the shell's destructor has returned on the UI thread
std::shared_future<void> shell_gone = destroyed.get_future().share();

bool ready(const std::shared_future<void>& f, std::chrono::milliseconds within = 0ms) {
  return f.wait_for(within) == std::future_status::ready;
}

// What the program is doing, for the watchdog to name when it stops moving. Never freed: the
// watchdog may still look at it while the process ends.
struct Progress {
  std::mutex mutex;
  std::string phase = "start";
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};
Progress& progress = *new Progress;

void set_phase(std::string phase) {
  std::lock_guard lock(progress.mutex);
  progress.phase = std::move(phase);
  progress.since = std::chrono::steady_clock::now();
}

std::string current_phase() {
  std::lock_guard lock(progress.mutex);
  return progress.phase;
}

// Ends the process now, with a word on where it stopped; a hang would otherwise run into the
// wrapper's timeout minutes later and say nothing.
[[noreturn]] void end_stuck(const std::string& why) {
  std::fprintf(stderr, "\n*** %s (phase: %s); ending the process\n", why.c_str(), current_phase().c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

// The stacks of every thread, when gdb is there to print them.
void print_stacks() {
  gchar* gdb = g_find_program_in_path("gdb");
  if (gdb == nullptr) return;
  (void)prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);  // a child may attach under Yama
  const std::string pid = std::to_string(getpid());
  std::vector<std::string> argv = {"timeout", "60", gdb, "-batch", "-p", pid, "-ex", "thread apply all bt"};
  g_free(gdb);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  char* out = nullptr;
  if (g_spawn_sync(nullptr, args.data(), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out,
                   nullptr, nullptr, nullptr) &&
      out != nullptr) {
    std::fprintf(stderr, "%s\n", out);
  }
  g_free(out);
}

void start_watchdog() {
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(1s);
      std::string phase;
      {
        std::lock_guard lock(progress.mutex);
        if (std::chrono::steady_clock::now() - progress.since < watchdog_limit) continue;
        phase = progress.phase;
      }
      std::fprintf(stderr, "\n*** watchdog: no progress for %llds in phase: %s\n",
                   static_cast<long long>(std::chrono::seconds(watchdog_limit).count()), phase.c_str());
      std::fflush(stderr);
      print_stacks();
      end_stuck("watchdog");
    }
  }).detach();
}

class PhaseListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    set_phase(std::string("test ") + info.test_suite_name() + "." + info.name());
  }
};

std::function<bool(const json&)> kind_is(std::string kind, std::string label = "") {
  return [kind, label](const json& j) {
    return j.value("kind", "") == kind && (label.empty() || j.value("label", "") == label);
  };
}

struct ProgramResult {
  int status = -1;
  std::string out;
};

ProgramResult run_program(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  char* out = nullptr;
  gint status = -1;
  GError* error = nullptr;
  ProgramResult result;
  if (g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status,
                   &error)) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = out != nullptr ? out : "";
  } else {
    result.out = error->message;
    g_error_free(error);
  }
  g_free(out);
  return result;
}

cv::shell::ShellOptions options(std::vector<std::string> args) {
  cv::shell::ShellOptions o;
  o.app_identifier = app_id;
  o.app_name = "Shell test";
  o.assets = std::make_shared<TestAssets>();
  o.authority = cv::shell::contract::contract_authority();
  o.args = std::move(args);
  o.single_instance = cv::shell::SingleInstanceOptions{[](const auto& argv, const auto& cwd) {
    seen.add(json{{"kind", "second-instance"}, {"args", argv}, {"cwd", cwd.string()}});
  }};
  o.url_opener = cv::shell::UrlOpenerOptions{};
  return o;
}

// What a "hold" command waits for before it answers.
std::promise<void> release_hold;
std::shared_future<void> hold_released = release_hold.get_future().share();

bool on_command(cv::shell::CommandRequest& request) {
  if (request.name == "hold") {
    const bool on_ui_thread = shell->on_ui_thread();
    if (!on_ui_thread) hold_released.wait();  // on the UI thread it would hold the test up for good
    auto args = json::parse(request.args);
    (void)request.responder.resolve(
        json{{"ui_thread", on_ui_thread}, {"length", args["text"].get<std::string>().size()}});
    return true;
  }
  if (request.name == "report") {
    json item = json::parse(request.args);
    item["from"] = request.label;
    seen.add(item);
    (void)request.responder.resolve(nullptr);
    return true;
  }
  if (request.name == "fail") {
    (void)request.responder.reject(json{{"code", "internal"}, {"message", "database error: x"}});
    return true;
  }
  return cv::shell::contract::answer_contract_command(request);
}

// The page of "main" posts `message` (any JSON value; a string is the text the shell reads), from
// its main frame or from a child frame ("child"); the reply it got, as an answer.
std::optional<cv::shell::Answer> page_posts_value(const json& message, std::string_view from = "page") {
  static std::atomic<int> next_id{0};
  const int id = ++next_id;
  if (!shell->emit_to("main", "test://post", json{{"id", id}, {"message", message}, {"from", from}}.dump()))
    return std::nullopt;
  auto got = seen.wait_for([id](const json& j) { return j.value("kind", "") == "raw-answer" && j["id"] == id; });
  if (!got || !(*got)["reply"].is_string()) return std::nullopt;
  auto envelope = json::parse((*got)["reply"].get<std::string>(), nullptr, false);
  if (!envelope.is_object()) return std::nullopt;
  const bool ok = envelope.value("ok", false);
  return cv::shell::Answer{ok, envelope[ok ? "value" : "error"].dump()};
}

class GtkBackend final : public cv::shell::contract::Backend {
 public:
  void begin_test() override { ASSERT_TRUE(seen.wait_for(kind_is("loaded", "main"))); }
  Shell& shell() override { return *::shell; }
  // The loop runs by itself; one round trip lets everything queued before it run.
  void settle() override {
    (void)::shell->run_on_ui_thread_and_wait([] {});
  }
  std::optional<cv::shell::Answer> page_posts(std::string_view text) override {
    return page_posts_value(json(std::string(text)));
  }
};

class GtkShellEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    set_phase("SetUp: waiting for the shell's setup step on the UI thread");
    ASSERT_EQ(started.get_future().wait_for(generous), std::future_status::ready) << "the setup step never ran";
    ASSERT_NE(shell, nullptr) << build_failure;
    // Nearly every test talks to the pages; without them each would wait its full time in
    // turn, and the run would end at its limit instead of here.
    set_phase("SetUp: waiting for the main window's page");
    ASSERT_TRUE(seen.wait_for(kind_is("loaded", "main"))) << "the main window's page never loaded";
  }

  void TearDown() override {
    if (shell == nullptr) return;
    set_phase("TearDown: exit(0), then waiting for the GTK loop to end");
    shell->exit(0);
    if (loop_done.wait_for(teardown_limit) != std::future_status::ready) {
      ADD_FAILURE() << "the GTK loop did not end within " << teardown_limit.count() << "s of exit(0)";
      return;
    }
    EXPECT_EQ(loop_done.get(), 0);
    EXPECT_TRUE(stopped_after_loop) << "a UI job was taken after the loop had ended";
    set_phase("TearDown: waiting for the shell's destructor on the UI thread");
    EXPECT_TRUE(ready(shell_gone, teardown_limit))
        << "the GtkShell destructor did not return within " << teardown_limit.count() << "s";
    set_phase("TearDown: waiting for the exit handler's report");
    EXPECT_TRUE(seen.wait_for(kind_is("exit-handler")));
  }
};

TEST(GtkShell, TwoHiddenWindowsLoadTheAppSchemeAndKnowTheirLabels) {
  for (std::string label : {"main", "second"}) {
    auto loaded = seen.wait_for(kind_is("loaded", label));
    ASSERT_TRUE(loaded) << label;
    EXPECT_EQ((*loaded)["from"], label);
    auto window = shell->window(label);
    ASSERT_TRUE(window);
    EXPECT_FALSE(*window->is_visible());
  }
  auto main = *shell->window("main");
  ASSERT_TRUE(main.show());
  EXPECT_TRUE(*main.is_visible());
  ASSERT_TRUE(main.hide());
  EXPECT_FALSE(*main.is_visible());
  EXPECT_EQ(shell->window_action("nope", cv::shell::WindowAction::show).error().kind,
            cv::shell::ErrorKind::window_missing);
}

TEST(GtkShell, InvokeIsAnsweredWithJsonOrRejected) {
  auto loaded = seen.wait_for(kind_is("loaded", "main"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["echo"],
            json::parse(R"({"label":"main","origin":"app://localhost","args":{"text":"hé \"quoted\"","n":2}})"));
  EXPECT_EQ((*loaded)["missing"], "Command nope not found");
  EXPECT_EQ((*loaded)["failed"], json::parse(R"({"code":"internal","message":"database error: x"})"));
}

TEST(GtkShell, EventsReachTheirWindowsAfterThePageIsReady) {
  ASSERT_TRUE(seen.wait_for(kind_is("loaded", "main")));
  ASSERT_TRUE(shell->emit("test://ping", R"({"n":2,"text":"</script>'\"\u2028"})"));
  auto is_event = [](std::string from, int n) {
    return [from, n](const json& j) {
      return j.value("kind", "") == "event" && j["from"] == from && j["payload"]["n"] == n;
    };
  };
  auto queued = seen.wait_for(is_event("second", 1));
  ASSERT_TRUE(queued);
  EXPECT_EQ((*queued)["payload"]["to"], "second");
  for (std::string label : {"main", "second"}) {
    auto got = seen.wait_for(is_event(label, 2));
    ASSERT_TRUE(got) << label;
    EXPECT_EQ((*got)["payload"]["text"], "</script>'\"\u2028");
  }
  for (const auto& item : seen.all()) EXPECT_FALSE(is_event("main", 1)(item)) << "event for second went to main";
}

TEST(GtkShell, AnEmitWhileTheUiThreadIsBusyReturnsAtOnceAndEventsKeepTheirOrder) {
  ASSERT_TRUE(seen.wait_for(kind_is("loaded", "main")));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(shell->run_on_ui_thread([released] { released.wait(); }));
  // A worker that held a lock a UI-thread command wants would deadlock if emitting waited for that thread.
  auto sent = std::async(std::launch::async, [] {
    for (int n = 20; n < 25; ++n)
      if (!shell->emit("test://ping", json{{"n", n}}.dump())) return false;
    return true;
  });
  EXPECT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "emit waited for the UI thread";
  release.set_value();
  EXPECT_TRUE(sent.get());
  ASSERT_TRUE(seen.wait_for(
      [](const json& j) { return j.value("kind", "") == "event" && j["from"] == "main" && j["payload"]["n"] == 24; }));
  std::vector<int> order;
  for (const auto& item : seen.all()) {
    if (item.value("kind", "") == "event" && item["from"] == "main") {
      const int n = item["payload"].value("n", 0);
      if (n >= 20 && n < 25) order.push_back(n);
    }
  }
  EXPECT_EQ(order, (std::vector<int>{20, 21, 22, 23, 24}));
}

TEST(GtkShell, ContentSecurityPolicyBlocksTheInlineScript) {
  auto loaded = seen.wait_for(kind_is("loaded", "main"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["inlineRan"], false);
  auto violation = seen.wait_for(kind_is("csp"));
  ASSERT_TRUE(violation);
  EXPECT_TRUE((*violation)["directive"].get<std::string>().starts_with("script-src"));
}

// The layout of a tray menu once the indicator has exported it: the export is asynchronous, so a
// menu just made may not be on the bus yet.
ProgramResult list_exported_menu(const std::string& script, const std::string& menu_path) {
  const auto deadline = std::chrono::steady_clock::now() + generous;
  for (;;) {
    auto listed = run_program({script, "list", menu_path});
    if (listed.status == 0 || std::chrono::steady_clock::now() > deadline) return listed;
    std::this_thread::sleep_for(50ms);
  }
}

TEST(GtkShell, TrayMenuIsListedAndClickedOverDbus) {
  const std::string script = std::getenv("CV_DBUSMENU_SCRIPT");
  const std::string menu_path = std::string("/org/ayatana/NotificationItem/cvtest/Menu");
  cv::shell::TrayIconSpec spec{
      "cvtest", "Shell test", cv::shell::RgbaImage{2, 2, std::vector<std::uint8_t>(16, 200)},
      cv::shell::TrayMenu{{cv::shell::TrayTextItem{"open", "Open window"}, cv::shell::TraySeparator{},
                           cv::shell::TrayCheckItem{"pause", "Save history", true}}},
      [](const std::string& id) {
        EXPECT_TRUE(shell->on_ui_thread());
        seen.add(json{{"kind", "tray"}, {"id", id}});
      }};
  ASSERT_TRUE(shell->create_tray(spec));
  auto listed = list_exported_menu(script, menu_path);
  ASSERT_EQ(listed.status, 0) << listed.out;
  EXPECT_NE(listed.out.find("'Open window'"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("'Save history'"), std::string::npos) << listed.out;

  for (std::string label : {"Open window", "Save history"}) {
    auto clicked = run_program({script, "click", menu_path, label});
    ASSERT_EQ(clicked.status, 0) << clicked.out;
  }
  EXPECT_TRUE(seen.wait_for([](const json& j) { return j.value("kind", "") == "tray" && j["id"] == "open"; }));
  EXPECT_TRUE(seen.wait_for([](const json& j) { return j.value("kind", "") == "tray" && j["id"] == "pause"; }));

  // The mark follows the app only; a click alone leaves it where it was.
  auto toggle_state = [&] {
    auto l = run_program({script, "list", menu_path});
    auto at = l.out.find("'Save history'");
    return l.out.substr(at, l.out.find('}', at) - at);
  };
  EXPECT_NE(toggle_state().find("'toggle-state': <1>"), std::string::npos) << toggle_state();
  ASSERT_TRUE(shell->set_tray_item_checked("cvtest", "pause", false));
  EXPECT_NE(toggle_state().find("'toggle-state': <0>"), std::string::npos) << toggle_state();

  ASSERT_TRUE(shell->set_tray_menu("cvtest", cv::shell::TrayMenu{{cv::shell::TrayTextItem{"quit", "Quit test"}}}));
  auto rebuilt = run_program({script, "list", menu_path});
  EXPECT_NE(rebuilt.out.find("'Quit test'"), std::string::npos) << rebuilt.out;
  EXPECT_EQ(rebuilt.out.find("'Open window'"), std::string::npos) << rebuilt.out;
  ASSERT_TRUE(shell->remove_tray("cvtest"));
  EXPECT_FALSE(shell->has_tray("cvtest"));
}

TEST(GtkShell, SubmenusDisabledItemsAndNewTextsAreExportedOverDbus) {
  const std::string script = std::getenv("CV_DBUSMENU_SCRIPT");
  // The bus path cannot hold "-": the indicator writes it as "_".
  const std::string menu_path = std::string("/org/ayatana/NotificationItem/cvtest_more/Menu");
  cv::shell::TrayIconSpec spec{
      "cvtest-more",
      "Shell test",
      cv::shell::RgbaImage{2, 2, std::vector<std::uint8_t>(16, 200)},
      cv::shell::TrayMenu{{cv::shell::TrayTextItem{"head", "Header row", false},
                           cv::shell::TraySubmenu{
                               "choose", "Choose one", {cv::shell::TrayCheckItem{"auto", "Automatic choice", true}}}}},
      [](const std::string& id) {
        seen.add(json{{"kind", "tray-more"}, {"id", id}});
      },
      "Title",
      true};
  ASSERT_TRUE(shell->create_tray(spec));
  auto listed = list_exported_menu(script, menu_path);
  ASSERT_EQ(listed.status, 0) << listed.out;
  for (std::string label : {"'Header row'", "'Choose one'", "'Automatic choice'"})
    EXPECT_NE(listed.out.find(label), std::string::npos) << label << listed.out;
  const auto header = listed.out.substr(listed.out.find("'Header row'"));
  EXPECT_NE(header.substr(0, header.find('}')).find("'enabled': <false>"), std::string::npos) << header;

  auto clicked = run_program({script, "click", menu_path, "Automatic choice"});
  ASSERT_EQ(clicked.status, 0) << clicked.out;
  EXPECT_TRUE(seen.wait_for([](const json& j) { return j.value("kind", "") == "tray-more" && j["id"] == "auto"; }));

  ASSERT_TRUE(shell->set_tray_item_text("cvtest-more", "choose", "Pick one"));
  ASSERT_TRUE(shell->set_tray_item_text("cvtest-more", "auto", "Automatic, renamed"));
  ASSERT_TRUE(shell->set_tray_image("cvtest-more", cv::shell::RgbaImage{4, 4, std::vector<std::uint8_t>(64, 90)}));
  ASSERT_TRUE(shell->set_tray_title("cvtest-more", "42%"));
  ASSERT_TRUE(shell->set_tray_tooltip("cvtest-more", "Shell test, later"));
  auto renamed = run_program({script, "list", menu_path});
  EXPECT_NE(renamed.out.find("'Pick one'"), std::string::npos) << renamed.out;
  EXPECT_NE(renamed.out.find("'Automatic, renamed'"), std::string::npos) << renamed.out;
  // A replaced picture leaves only the file of the one shown; a removed icon leaves none.
  auto icon_files = [] {
    auto dir = cv::shell::gtk::private_runtime_dir(app_id, cv::shell::process_env());
    std::size_t n = 0;
    if (dir) {
      for (const auto& entry : std::filesystem::directory_iterator(*dir))
        if (entry.path().filename().string().starts_with("tray-cvtest-more-")) ++n;
    }
    return n;
  };
  EXPECT_EQ(icon_files(), 1u);
  ASSERT_TRUE(shell->remove_tray("cvtest-more"));
  EXPECT_EQ(icon_files(), 0u);
}

// The signals of one tray icon on the session bus, as dbus-monitor prints them, counted by name.
class TraySignals {
 public:
  explicit TraySignals(const std::string& bus_path)
      : file_(std::filesystem::temp_directory_path() / ("cv-tray-signals-" + std::to_string(::getpid()))) {
    std::vector<std::string> argv = {"sh",
                                     "-c",
                                     "exec dbus-monitor --session \"$1\" > \"$2\"",
                                     "sh",
                                     "type='signal',interface='org.kde.StatusNotifierItem',path='" + bus_path + "'",
                                     file_.string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       nullptr, nullptr, &pid_, &error)) {
      ADD_FAILURE() << "dbus-monitor: " << error->message;
      g_error_free(error);
      return;
    }
    // The monitor prints that it gave up its name once it listens.
    EXPECT_TRUE(wait_until([&] { return count("NameLost") > 0; })) << "dbus-monitor did not start";
  }
  TraySignals(const TraySignals&) = delete;
  TraySignals& operator=(const TraySignals&) = delete;
  ~TraySignals() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(file_);
  }

  std::size_t count(std::string_view member) const {
    const std::string text = read_file(file_);
    const std::string needle = "member=" + std::string(member) + "\n";
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

  bool wait_until(const std::function<bool()>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + generous;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

 private:
  static std::string read_file(const std::filesystem::path& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }

  std::filesystem::path file_;
  GPid pid_ = 0;
};

// A monitor icon redrawn every two seconds for a minute: its figures change on every pass, its
// picture twice, and the host is told of a new icon only for the picture.
TEST(GtkShell, TheTrayHostHearsOfANewIconOnlyWhenThePictureChanges) {
  auto picture = [](std::uint8_t shade) { return cv::shell::RgbaImage{4, 4, std::vector<std::uint8_t>(64, shade)}; };
  cv::shell::TrayIconSpec spec{"cvtest-icon", "Load 0%", picture(10), cv::shell::TrayMenu{}, {}, "0%"};
  ASSERT_TRUE(shell->create_tray(spec));
  TraySignals signals("/org/ayatana/NotificationItem/cvtest_icon");
  const int passes = 30;
  for (int pass = 1; pass <= passes; ++pass) {
    const std::uint8_t shade = pass < 10 ? 10 : pass < 20 ? 120 : 240;
    ASSERT_TRUE(shell->set_tray_image("cvtest-icon", picture(shade)));
    ASSERT_TRUE(shell->set_tray_title("cvtest-icon", std::to_string(pass) + "%"));
    ASSERT_TRUE(shell->set_tray_tooltip("cvtest-icon", "Load " + std::to_string(pass) + "%"));
  }
  // Every new tooltip is a new title on the bus; once the last one is there, so is every icon.
  EXPECT_TRUE(signals.wait_until([&] { return signals.count("NewTitle") >= passes; }))
      << signals.count("NewTitle") << " titles";
  EXPECT_EQ(signals.count("NewIcon"), 2u);
  ASSERT_TRUE(shell->remove_tray("cvtest-icon"));
}

TEST(GtkShell, KeybinderShortcutFiresFromXdotool) {
  auto added = shell->add_global_shortcuts();
  ASSERT_TRUE(added) << added.error().text();
  ASSERT_TRUE((*added)->register_shortcut("Ctrl+Alt+K", [](cv::shell::ShortcutState state) {
    seen.add(json{{"kind", "shortcut"}, {"pressed", state == cv::shell::ShortcutState::pressed}});
  }));
  EXPECT_EQ((*added)->register_shortcut("Ctrl+Nope+K", {}).error().kind, cv::shell::ErrorKind::shortcut_refused);
  auto key = run_program({"xdotool", "key", "ctrl+alt+k"});
  ASSERT_EQ(key.status, 0) << key.out;
  auto pressed = seen.wait_for(kind_is("shortcut"));
  ASSERT_TRUE(pressed);
  EXPECT_EQ((*pressed)["pressed"], true);
  ASSERT_TRUE((*added)->unregister_all());
}

TEST(GtkShell, SecondLaunchHandsItsArgumentsToTheFirst) {
  auto second = run_program({program_path, "--second-launch", "toggle", "clip"});
  ASSERT_EQ(second.status, 0) << second.out;
  auto handed = seen.wait_for(kind_is("second-instance"));
  ASSERT_TRUE(handed);
  EXPECT_EQ((*handed)["args"], json::parse(R"([")" + program_path + R"(","--second-launch","toggle","clip"])"));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ((*handed)["cwd"], cwd);
}

TEST(GtkShell, APageMessageThatIsNotTextIsAnsweredAsMalformed) {
  ASSERT_TRUE(seen.wait_for(kind_is("loaded", "main")));
  const cv::shell::Answer malformed{false, R"("malformed invoke message")"};
  for (const json& message : {json{{"cmd", "app_quit"}, {"bytes", "yes"}}, json(42), json(nullptr), json::array()}) {
    EXPECT_EQ(page_posts_value(message), malformed) << message.dump();
  }
  EXPECT_EQ(page_posts_value(json(R"({"cmd":"nope"})")), (cv::shell::Answer{false, R"("Command nope not found")"}));
}

TEST(GtkShell, AChildFramesMessagesHaveNoOriginOfOurs) {
  ASSERT_TRUE(seen.wait_for(kind_is("loaded", "main")));
  struct Case {
    const char* name;
    json message;
    cv::shell::Answer answer;
  };
  const Case cases[] = {
      {"an app command", R"({"cmd":"echo","args":{"n":1}})", {true, R"({"label":"main","origin":"","args":{"n":1}})"}},
      {"a built-in command",
       R"({"cmd":"plugin:window|is_visible"})",
       {false, R"("Command plugin:window|is_visible not allowed by ACL")"}},
      {"a text the page script would have marked, guessed",
       R"(00000000000000000000000000000000{"cmd":"echo"})",
       {false, R"("malformed invoke message")"}},
  };
  for (const auto& c : cases) EXPECT_EQ(page_posts_value(c.message, "child"), c.answer) << c.name;
  EXPECT_EQ(page_posts_value(json(R"({"cmd":"echo","args":{"n":1}})")),
            (cv::shell::Answer{true, R"({"label":"main","origin":"app://localhost","args":{"n":1}})"}));
}

TEST(GtkShell, ALongMessageCrossesIntactInPartsAndAShortOneBehindItIsAnsweredFirst) {
  ASSERT_TRUE(seen.wait_for(kind_is("loaded", "main")));
  // Over two parts of four-byte characters; one of the two prefixes puts a part's end between the
  // halves of a surrogate pair.
  constexpr int count = 1'200'000;
  for (const std::string prefix : {"", "a"}) {
    const int id = prefix.empty() ? 1 : 2;
    ASSERT_TRUE(shell->emit_to("main", "test://long", json{{"id", id}, {"prefix", prefix}, {"count", count}}.dump()));
    auto id_is = [id](std::string kind) {
      return [id, kind](const json& j) { return j.value("kind", "") == kind && j["id"] == id; };
    };
    EXPECT_TRUE(seen.wait_for(id_is("short-answered"))) << "a short message waited for the long one before it";
    if (id == 1) release_hold.set_value();
    auto long_answered = seen.wait_for(id_is("long-answered"));
    ASSERT_TRUE(long_answered) << prefix;
    const std::size_t bytes = prefix.size() + 4 * static_cast<std::size_t>(count);
    EXPECT_EQ((*long_answered)["answer"], (json{{"ui_thread", false}, {"length", bytes}})) << prefix;
    EXPECT_EQ((*long_answered)["visible"], false) << prefix;
    EXPECT_EQ((*long_answered)["same"], true) << prefix;
    EXPECT_EQ((*long_answered)["length"], prefix.size() + 2 * static_cast<std::size_t>(count)) << prefix;
  }
}

// Records written while it lives, from any thread.
class LockedLogCapture {
 public:
  LockedLogCapture() {
    cv::log::set_sink({nullptr, [this](const cv::log::Record& r) {
                         std::string line = std::string(cv::log::level_name(r.level)) + " " + std::string(r.target) +
                                            " " + std::string(r.message);
                         for (const auto& f : r.fields) line += " " + std::string(f.name) + "=" + f.value;
                         std::lock_guard lock(mutex_);
                         lines_.push_back(std::move(line));
                       }});
  }
  ~LockedLogCapture() { cv::log::set_sink({}); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(GtkShell, EventsForAPageNotYetReadyAreBoundedOldestFirstOut) {
  LockedLogCapture log;
  const int sent = static_cast<int>(cv::shell::max_pending_events) + 44;
  // All in one UI job, so the new page cannot get ready in between.
  ASSERT_TRUE(shell->run_on_ui_thread_and_wait([sent] {
    cv::shell::WindowConfig config;
    config.label = "bounded";
    config.title = "bounded";
    ASSERT_TRUE(shell->create_window(config));
    for (int n = 1; n <= sent; ++n) {
      ASSERT_TRUE(shell->emit_to("bounded", "test://ping", json{{"n", n}}.dump()));
    }
  }));
  auto event_n = [](int n) {
    return [n](const json& j) {
      return j.value("kind", "") == "event" && j["from"] == "bounded" && j["payload"]["n"] == n;
    };
  };
  ASSERT_TRUE(seen.wait_for(event_n(sent)));
  EXPECT_TRUE(seen.wait_for(event_n(45)));  // the oldest kept
  int delivered = 0;
  for (const auto& item : seen.all()) {
    if (item.value("kind", "") == "event" && item["from"] == "bounded") {
      ++delivered;
      EXPECT_GT(item["payload"]["n"].get<int>(), 44) << "an event that should have been dropped arrived";
    }
  }
  EXPECT_EQ(delivered, static_cast<int>(cv::shell::max_pending_events));
  const auto lines = log.lines();
  const auto warned = std::count(lines.begin(), lines.end(),
                                 "WARN cv_shell events dropped for a page that is not ready label=bounded kept=256");
  EXPECT_EQ(warned, 1);
}

// Where the page of the window titled `title` is: in the window itself or in a window off the screen (GTK's
// toplevels, read on the UI thread).
struct PagePlace {
  bool in_window = false;
  bool window_mapped = false;
  bool off_screen = false;
};

PagePlace page_place(const std::string& title) {
  PagePlace place;
  EXPECT_TRUE(shell->run_on_ui_thread_and_wait([&] {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* at = toplevels; at != nullptr; at = at->next) {
      auto* window = static_cast<GtkWindow*>(at->data);
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
      if (child == nullptr) continue;  // a window of ours holds nothing but its page's view
      const char* own = gtk_window_get_title(window);
      if (GTK_IS_OFFSCREEN_WINDOW(window)) {
        place.off_screen = true;
      } else if (own != nullptr && title == own) {
        place.in_window = true;
        place.window_mapped = gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE;
      }
    }
    g_list_free(toplevels);
  }));
  return place;
}

// Once its page is ready, a window that paints ahead lends the page to a window off the screen, where the
// engine counts it visible while the window itself stays hidden. A show meanwhile takes the page back
// first, so the window shown holds its page.
TEST(GtkShell, AShowWhileThePageIsPaintedAheadTakesThePageBackIntoItsWindow) {
  LockedLogCapture log;
  ASSERT_TRUE(shell->run_on_ui_thread_and_wait([] {
    cv::shell::WindowConfig config;
    config.label = "ahead";
    config.title = "ahead";
    config.width = 300;
    config.height = 200;
    config.paint_ahead = true;
    ASSERT_TRUE(shell->create_window(config));
  }));
  auto visibility = [](std::string state) {
    return [state](const json& j) {
      return j.value("kind", "") == "visibility" && j["from"] == "ahead" && j["state"] == state;
    };
  };
  ASSERT_TRUE(seen.wait_for(visibility("visible"))) << "the page was not painted ahead";
  auto window = *shell->window("ahead");
  EXPECT_FALSE(*window.is_visible());
  const PagePlace ahead = page_place("ahead");
  EXPECT_TRUE(ahead.off_screen);
  EXPECT_FALSE(ahead.in_window);
  ASSERT_TRUE(window.show());
  const PagePlace shown = page_place("ahead");
  EXPECT_TRUE(shown.in_window) << "the window was shown without its page";
  EXPECT_TRUE(shown.window_mapped);
  EXPECT_FALSE(shown.off_screen);
  ASSERT_TRUE(window.hide());
  EXPECT_TRUE(seen.wait_for(visibility("hidden")));
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("DEBUG cv_shell::gtk page painted ahead label=ahead drawn=false ");
                          }),
            1)
      << testing::PrintToString(lines);
}

// This program's web process: the child WebKit started for the pages (both windows share it).
std::optional<pid_t> web_process() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::FILE* file = std::fopen((entry.path() / "stat").c_str(), "r");
    if (file == nullptr) continue;
    int pid = 0, parent = 0;
    char name[64] = {};
    char state = 0;
    const bool read = std::fscanf(file, "%d (%63[^)]) %c %d", &pid, name, &state, &parent) == 4;
    std::fclose(file);
    if (read && parent == getpid() && std::string_view(name).starts_with("WebKitWebProces")) return pid;
  }
  return std::nullopt;
}

TEST(GtkShell, PagesWhoseWebProcessEndedAreLoadedAgainInANewOne) {
  LockedLogCapture log;
  ASSERT_TRUE(seen.wait_for(kind_is("loaded", "main")));
  ASSERT_TRUE(seen.wait_for(kind_is("loaded", "second")));
  const auto main_loads = seen.count(kind_is("loaded", "main"));
  const auto second_loads = seen.count(kind_is("loaded", "second"));
  const auto ended = web_process();
  ASSERT_TRUE(ended) << "no web process among this program's children";
  ASSERT_EQ(::kill(*ended, SIGKILL), 0);
  EXPECT_TRUE(seen.wait_for_count(kind_is("loaded", "main"), main_loads + 1)) << "main stayed blank";
  EXPECT_TRUE(seen.wait_for_count(kind_is("loaded", "second"), second_loads + 1)) << "second stayed blank";
  EXPECT_NE(web_process(), ended);
  const auto lines = log.lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "WARN glib::cv-shell the web process of app://localhost/index.html crashed; loading the page again"),
      lines.end())
      << testing::PrintToString(lines);
}

TEST(GtkShell, AStalledLaterLaunchDoesNotHoldUpTheUi) {
  LockedLogCapture log;
  // A peer that connects and sends half a header, then nothing.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  const std::string path = std::string(runtime) + "/" + app_id + "/instance.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(fd, "\0\0", 2), 2);

  // The UI answers all the while the stalled reader waits out its limit, until the shell gives
  // the launch up. A UI held by that read would keep one of these answers waiting for nearly all
  // of the limit, since one is asked every few milliseconds; a busy machine slows each a little.
  const auto gave_up = [&log] {
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), "DEBUG cv_shell::gtk dropped a later launch's message") != lines.end();
  };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  int answers = 0;
  std::chrono::steady_clock::duration longest{};
  while (!gave_up() && std::chrono::steady_clock::now() < deadline) {
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(shell->run_on_ui_thread_and_wait([] {}));
    longest = std::max(longest, std::chrono::steady_clock::now() - before);
    ++answers;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(gave_up()) << "the shell never gave the stalled launch up";
  EXPECT_GT(answers, 0);
  EXPECT_LT(longest, cv::shell::gtk::handover_read_limit * 3 / 4)
      << "the UI waited that long while the shell read the stalled launch";
  // And a real later launch still gets through.
  auto second = run_program({program_path, "--second-launch", "show", "main"});
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_TRUE(seen.wait_for([](const json& j) {
    return j.value("kind", "") == "second-instance" && j["args"].size() == 4 && j["args"][3] == "main";
  }));
  ::close(fd);
}

}  // namespace

cv::shell::contract::Backend& cv::shell::contract::backend() {
  static GtkBackend instance;
  return instance;
}

int main(int argc, char** argv) {
  program_path = argv[0];
  if (argc > 1 && std::string_view(argv[1]) == "--second-launch") {
    // A later launch: it must hand over and end without building a shell of its own.
    std::vector<std::string> args(argv, argv + argc);
    auto built = cv::shell::gtk::build(options(args));
    if (!built) {
      std::fprintf(stderr, "%s\n", built.error().text().c_str());
      return 2;
    }
    return std::holds_alternative<cv::shell::HandedOver>(*built) ? 0 : 3;
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GtkShellEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new PhaseListener);
  start_watchdog();

  set_phase("main: building the shell");
  auto built = cv::shell::gtk::build(options({program_path}));
  std::unique_ptr<Shell> owned;
  if (!built) build_failure = built.error().text();
  else if (!std::holds_alternative<std::unique_ptr<Shell>>(*built)) build_failure = "another instance is running";
  else owned = std::move(std::get<std::unique_ptr<Shell>>(*built));

  int tests_failed = 1;
  std::thread tests([&tests_failed] {
    tests_failed = RUN_ALL_TESTS();
    // A tear-down that gave up leaves the UI thread stuck: nothing would end the process.
    if (!ready(shell_gone, teardown_limit)) end_stuck("the UI thread did not finish");
  });

  bool started_sent = false;
  int code = -1;
  if (owned) {
    owned->set_command_handler(on_command);
    try {
      code = owned->run(
          [&started_sent](Shell& s) -> cv::expected<void, std::string> {
            for (std::string label : {"main", "second"}) {
              cv::shell::WindowConfig config;
              config.label = label;
              config.title = label;
              config.width = 400;
              config.height = 300;
              if (auto ok = s.create_window(config); !ok) return cv::unexpected(ok.error().text());
            }
            // Sent before either page is ready: they wait in the shell until it is.
            (void)s.emit_to("second", "test://ping", R"({"n":1,"to":"second"})");
            shell = &s;
            started_sent = true;
            started.set_value();
            return {};
          },
          [](Shell&) {
            seen.add(json{{"kind", "exit-handler"}});
          });
    } catch (const std::exception& e) {
      build_failure = e.what();
    }
  }
  if (!started_sent) started.set_value();
  // After the loop, the UI queue takes nothing more.
  if (owned) stopped_after_loop = owned->run_on_ui_thread([] {}).error().kind == cv::shell::ErrorKind::stopped;
  loop_result.set_value(code);
  set_phase("main: destroying the shell on the UI thread");
  owned.reset();
  destroyed.set_value();
  set_phase("main: waiting for the tests to finish");
  tests.join();
  set_phase("main: process exit");
  return tests_failed;
}
