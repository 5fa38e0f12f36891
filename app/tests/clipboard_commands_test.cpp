// The clipboard commands as the pages call them, through the dispatcher on
// the headless shell, against a real database and images folder and the
// fake clipboard: one table of command, arguments and stored rows to answer,
// events, the rows left and what the clipboard holds.
#include <gtest/gtest.h>

#include <fstream>

#include "clipboard/commands.hpp"
#include "clipboard_fixture.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/json/value.hpp"
#include "cv/platform/dropfiles.hpp"

namespace cv::app {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::int64_t>;

// One row is run from a freshly built history. The expected values are checked after a single call
// of the command, so a row describes one step and not a sequence.
struct Case {
  std::string name;
  std::string command;
  std::string args;
  std::function<void()> before;  // changes to the standard history
  // The whole answer as call() words it, "ok <json>" or "rejected <json>". Left empty, it makes
  // the loop compare three fields of entry 1 instead.
  std::string answer;
  std::size_t events;
  Ids rows_after;               // ids, pinned first then newest first
  std::string clipboard_after;  // its text, "<files a>" for a file list, "<png>" for a picture
};

class ClipboardCommands : public test::ClipboardFixture {
 protected:
  // Start-up moves the database into the program, so the helpers below reach it through state().db
  // and not through the fixture's own member.
  ClipboardCommands() { start_state(); }

  // 1 "alpha", 2 files (one gone), 3 a picture, 4 files all gone, 5 "beta"
  // pinned; each a second newer than the one before.
  void standard_history() {
    // The lock is held until this helper returns, which is before the test sends its first
    // command.
    auto guard = core::lock_connection(state().db);
    auto& c = guard->connection();
    // The false takes pinned entries too. The tables name the rows by ids 1 to 5, so they count on
    // the numbering starting at 1 again after this.
    ASSERT_TRUE(clipboard::ClipStore::clear(c, images(), false));
    // gone.txt is never written, so entry 2 has one path that exists and entry 4 has none.
    std::ofstream(dir / "kept.txt") << "x";
    const std::vector<std::string> partly{(dir / "kept.txt").string(), (dir / "gone.txt").string()};
    const std::vector<std::string> gone{(dir / "gone.txt").string()};
    // The pixel buffer has to match the size: 8 x 6 pixels of 4 bytes each, 192 bytes.
    imaging::Image image{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 120)};
    auto prepared = clipboard::prepare_image("image/png", *imaging::encode_png(image), {});
    ASSERT_TRUE(prepared);
    // The time is raised before each use, so the entries run from 9 to 5 seconds before
    // kClipStartMs. All are older than the fixture's wall clock, which starts at kClipStartMs.
    std::int64_t at = test::kClipStartMs - 10'000;
    // The order of this list decides the ids. The picture item refers to `prepared` and does not
    // own it, so `prepared` must outlive the loop.
    for (const clipboard::CaptureItem& item :
         {clipboard::CaptureItem{clipboard::CaptureItem::Text{"alpha"}},
          clipboard::CaptureItem{clipboard::CaptureItem::Files{partly}},
          clipboard::CaptureItem{clipboard::CaptureItem::Image{std::cref(*prepared)}},
          clipboard::CaptureItem{clipboard::CaptureItem::Files{gone}},
          clipboard::CaptureItem{clipboard::CaptureItem::Text{"beta"}}})
      ASSERT_TRUE(clipboard::ClipStore::add(c, images(), item, "xclip", at += 1000, {}));
    ASSERT_TRUE(clipboard::ClipStore::set_pinned(c, 5, true));
  }
  // The same folder that start_state() hands to the program; rows and picture files would part
  // ways if the two names differed.
  fs::path images() { return dir / "clipboard-images"; }

  // Asks through clip_list with no arguments, so the order is the one pages see and the default
  // limit applies.
  Ids ids() {
    Ids out;
    // The first three characters are "ok ", and the rest is the JSON array.
    const json::Value listed = json::Value::parse(call("clip_list").substr(3));
    for (const auto& entry : listed) out.push_back(entry["id"].get<std::int64_t>());
    return out;
  }
  std::string clipboard_text() {
    const auto blocks = fake.clipboard.content();
    // The formats are tried from file list to picture to text, so content holding several is named
    // by the first that matches.
    if (blocks.contains(platform::kFileListFormat)) {
      std::string files = "<files";
      const auto names = platform::read_dropfiles(blocks.at(platform::kFileListFormat));
      // The bare file name is kept, because the temporary folder in front of it differs from run
      // to run.
      for (const auto& name : *names) files += " " + fs::path(platform::utf16_to_utf8(name)).filename().string();
      return files + ">";
    }
    if (blocks.contains(fake.clipboard.register_format("PNG"))) return "<png>";
    return text_on_clipboard();
  }
};

TEST_F(ClipboardCommands, EachCommandAnswersChangesAndAnnouncesAsItShould) {
  const std::string not_found = R"(rejected {"code":"not_found","message":"clipboard entry 99 not found",)"
                                R"("reason":"entry_gone","values":{}})";
  // Deletes the files behind the history's back: row 3 stays and points to a picture that is no
  // longer there.
  const auto remove_picture = [&] {
    for (const auto& f : fs::directory_iterator(images())) fs::remove(f.path());
  };
  // The order of the rows matters: settings and desktop facts carry over from one to the next. The
  // case of the lacking device has to come before those that set NotWritable and Writable. For the
  // ids, take copying 1: pinned 5 stays first and 1 passes 4, 3 and 2, giving 5, 1, 4, 3, 2. With
  // the picture file gone, 3 still passes 4 although the copy is rejected and the clipboard keeps
  // "before".
  const Case cases[] = {
      // clang-format off
      {"a text goes back on the clipboard and to the top", "clip_copy", R"({"id":1})", {}, "ok null", 1,
       {5, 1, 4, 3, 2}, "alpha"},
      {"a file list keeps only the paths still there", "clip_copy", R"({"id":2})", {}, "ok null", 1,
       {5, 2, 4, 3, 1}, "<files kept.txt>"},
      {"a picture goes back as PNG", "clip_copy", R"({"id":3})", {}, "ok null", 1, {5, 3, 4, 2, 1}, "<png>"},
      {"a file list of which nothing is left is missing, and still moved up", "clip_copy", R"({"id":4})", {},
       R"(rejected {"code":"missing","message":"these files no longer exist","reason":"files_gone","values":{}})", 0,
       {5, 4, 3, 2, 1}, "before"},
      {"a picture whose file went is missing", "clip_copy", R"({"id":3})", remove_picture,
       R"(rejected {"code":"missing","message":"image file is gone: No such file or directory",)"
       R"("reason":"picture_gone","values":{}})", 0, {5, 3, 4, 2, 1}, "before"},
      {"copying an id without a row changes nothing", "clip_copy", R"({"id":99})", {}, not_found, 0,
       {5, 4, 3, 2, 1}, "before"},
      {"an id that is not a number is refused before the body", "clip_copy", R"({"id":"1"})", {},
       "rejected \"invalid args `id` for command `clip_copy`: invalid type: string \\\"1\\\", expected i64\"", 0,
       {5, 4, 3, 2, 1}, "before"},
      {"pinning answers the entry as it now stands", "clip_pin", R"({"id":1,"pinned":true})", {},
       "", 1, {5, 1, 4, 3, 2}, "before"},
      {"pinning an id without a row", "clip_pin", R"({"id":99,"pinned":true})", {}, not_found, 0, {5, 4, 3, 2, 1},
       "before"},
      {"deleting removes the row and its picture", "clip_delete", R"({"id":3})", {}, "ok null", 1, {5, 4, 2, 1},
       "before"},
      {"deleting an id without a row is no error and still announced", "clip_delete", R"({"id":99})", {}, "ok null",
       1, {5, 4, 3, 2, 1}, "before"},
      {"clearing can keep the pinned entries", "clip_clear", R"({"keepPinned":true})", {}, "ok 4", 1, {5}, "before"},
      {"clearing can take everything", "clip_clear", R"({"keepPinned":false})", {}, "ok 5", 1, {}, "before"},
      {"writing a text announces nothing: the watcher records it", "clipboard_write", R"({"text":"from a page"})", {},
       "ok null", 0, {5, 4, 3, 2, 1}, "from a page"},
      {"the paste method is one of three words", "clip_set_paste_method", R"({"method":"AUTO"})", {},
       "rejected \"invalid args `method` for command `clip_set_paste_method`: invalid value: string \\\"AUTO\\\", "
       "expected one of `auto`, `uinput`, `portal`\"",
       0, {5, 4, 3, 2, 1}, "before"},
      {"a paste method is stored without a word", "clip_set_paste_method", R"({"method":"uinput"})", {}, "ok null", 0,
       {5, 4, 3, 2, 1}, "before"},
      {"auto-paste is stored and announced", "clip_set_auto_paste", R"({"enabled":false})", {}, "ok null", 1,
       {5, 4, 3, 2, 1}, "before"},
      {"nothing to ask for on this desktop", "clip_accessibility_request", "{}", {},
       R"(rejected {"code":"unsupported","message":"only needed on macOS"})", 0, {5, 4, 3, 2, 1}, "before"},
      {"instant paste names the device this system lacks", "clip_uinput_enable", "{}", {},
       R"(rejected {"code":"unsupported","message":"instant paste needs the virtual keyboard device /dev/uinput, )"
       R"(which this system does not have"})", 0, {5, 4, 3, 2, 1}, "before"},
      {"and the one this user may not write to", "clip_uinput_enable", "{}",
       [this] { fake.desktop_facts.device = platform::UinputState::NotWritable; },
       R"(rejected {"code":"unsupported","message":"instant paste needs the virtual keyboard device /dev/uinput, )"
       R"(which this user may not write to"})", 0, {5, 4, 3, 2, 1}, "before"},
      {"a device to write to is not used either", "clip_uinput_disable", "{}",
       [this] { fake.desktop_facts.device = platform::UinputState::Writable; },
       R"(rejected {"code":"unsupported","message":"instant paste through /dev/uinput is not offered by this )"
       R"(version; it pastes the desktop's own way"})", 0, {5, 4, 3, 2, 1}, "before"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standard_history();
    // A known text on the clipboard shows whether a command touched it: the rows expecting
    // "before" must leave it alone.
    ASSERT_TRUE(platform::write_clipboard_text(fake.clipboard, "before"));
    if (c.before) c.before();
    // The result is dropped on purpose. This empties the record of events, so the count below
    // belongs to the command alone.
    changed_events();
    const std::string answer = call(c.command, c.args);
    // Used by the pinning case. The checks name entry 1 and "alpha" outright, so another row with
    // an empty answer would have to concern that entry as well.
    if (c.answer.empty()) {
      const json::Value entry = json::Value::parse(answer.substr(3));
      EXPECT_EQ(entry["id"], 1);
      EXPECT_EQ(entry["pinned"], true);
      EXPECT_EQ(entry["preview"], "alpha");
    } else {
      EXPECT_EQ(answer, c.answer);
    }
    // Counted before ids() sends a command of its own, which could otherwise add to the number.
    EXPECT_EQ(changed_events(), c.events);
    EXPECT_EQ(ids(), c.rows_after);
    EXPECT_EQ(clipboard_text(), c.clipboard_after);
  }
  // Rebuilding the history leaves settings alone, so the values stored by the cases are still
  // here. They are kept as JSON, which is why the word has quotes of its own and false has none.
  EXPECT_EQ(setting("clipboard.paste_method"), R"("uinput")");
  EXPECT_EQ(setting("clipboard.auto_paste"), "false");
  // 43 characters reach just into the third key, so the method and the effective way are compared
  // and the rest is left out. The stored choice is "uinput" while "auto" stays in effect, even
  // with the device left Writable by the last case.
  EXPECT_EQ(call("clip_paste_info").substr(0, 43), R"(ok {"method":"uinput","effective":"auto","u)");
}

// The fixture is new for each test, so the method is "auto" here whatever the test above stored.
TEST_F(ClipboardCommands, PasteInfoSaysHowThisSessionPastesAndWhetherTheDesktopAsks) {
  struct Session {
    platform::PasteRoute route;
    platform::UinputState device;
    std::string answer;
  };
  const Session sessions[] = {
      {platform::PasteRoute::XKeys, platform::UinputState::Missing,
       R"(ok {"method":"auto","effective":"auto","uinputAvailable":false,"ruleInstalled":false,"canEnable":false,)"
       R"("setupCommand":null,"native":true,"needsPermission":false})"},
      {platform::PasteRoute::Portal, platform::UinputState::Missing,
       R"(ok {"method":"auto","effective":"portal","uinputAvailable":false,"ruleInstalled":false,"canEnable":false,)"
       R"("setupCommand":null,"native":false,"needsPermission":true})"},
      // No paste through the device is built: a device there changes nothing.
      {platform::PasteRoute::Portal, platform::UinputState::Writable,
       R"(ok {"method":"auto","effective":"portal","uinputAvailable":false,"ruleInstalled":false,"canEnable":false,)"
       R"("setupCommand":null,"native":false,"needsPermission":true})"},
  };
  for (const Session& c : sessions) {
    // The facts change after start-up and the answers follow, so the command has to look at them
    // on each call and not keep what it saw first.
    fake.desktop_facts.route = c.route;
    fake.desktop_facts.device = c.device;
    EXPECT_EQ(call("clip_paste_info"), c.answer);
  }
}

TEST_F(ClipboardCommands, ListingAndSearchingTakeTheirLimitAndKind) {
  standard_history();
  struct Query {
    std::string command;
    std::string args;
    Ids ids;
  };
  // The pinned entry counts towards the limit: 2 gives 5 and 4. An unknown kind gives an empty
  // list and no rejection. A query of blanks lists like no query, cut to its limit of 3, while "a"
  // within texts finds both "beta" and "alpha".
  const Query queries[] = {
      {"clip_list", "{}", {5, 4, 3, 2, 1}},
      {"clip_list", R"({"limit":2})", {5, 4}},
      {"clip_list", R"({"kind":"files"})", {4, 2}},
      {"clip_list", R"({"kind":"nothing"})", {}},
      {"clip_search", R"({"query":"alp"})", {1}},
      {"clip_search", R"({"query":"  ","limit":3})", {5, 4, 3}},
      {"clip_search", R"({"query":"a","kind":"text"})", {5, 1}},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.command + " " + q.args);
    const std::string answer = call(q.command, q.args);
    // Stops here on a rejection, since cutting three characters off that would not leave a list to
    // parse.
    ASSERT_EQ(answer.substr(0, 3), "ok ") << answer;
    Ids got;
    for (const auto& entry : json::Value::parse(answer.substr(3))) got.push_back(entry["id"].get<std::int64_t>());
    EXPECT_EQ(got, q.ids);
  }
  // Nothing cleared the events earlier in this test, so the zero covers start-up and the building
  // of the history as well as the queries.
  EXPECT_EQ(changed_events(), 0u);

  {
    // The block ends the lock before ids() goes through the dispatcher.
    auto guard = core::lock_connection(state().db);
    // With the five standard entries this makes 255 rows, enough to pass the default limit, and
    // each text is different.
    for (int i = 0; i < 250; ++i) {
      const std::string text = "entry " + std::to_string(i);
      ASSERT_TRUE(clipboard::ClipStore::add(guard->connection(), images(), {clipboard::CaptureItem::Text{text}},
                                            std::nullopt, test::kClipStartMs + i, {}));
    }
  }
  EXPECT_EQ(ids().size(), 200u);  // the default limit
}

// Needs no fixture, as the translation works on the error value alone.
TEST(ClipStoreErrorToIpc, EachFailureCarriesTheReasonThePagesWord) {
  using E = clipboard::ClipStoreError;
  struct StoreCase {
    const char* name;
    E error;
    CommandError sent;
  };
  // For database errors the code beside the message picks the reason: 13 gives disk_full, the same
  // as E::DiskFull, 8 gives no_permission and 1 falls to storage_failed. A file error gets
  // storage_failed even when its text is "Permission denied".
  const StoreCase cases[] = {
      {"an entry removed meanwhile", E::NotFound{7},
       command_error(ErrorCode::not_found, "clipboard entry 7 not found", "entry_gone")},
      {"a full disk", E::DiskFull{}, command_error(ErrorCode::internal, "the disk is full", "disk_full")},
      {"the database on a full disk", E::Db{{13, "database or disk is full"}},
       command_error(ErrorCode::internal, "database error: database or disk is full", "disk_full")},
      {"a read-only database", E::Db{{8, "attempt to write a readonly database"}},
       command_error(ErrorCode::internal, "database error: attempt to write a readonly database", "no_permission")},
      {"any other database failure", E::Db{{1, "no such table: clips"}},
       command_error(ErrorCode::internal, "database error: no such table: clips", "storage_failed")},
      {"a picture file", E::File{"Permission denied"},
       command_error(ErrorCode::internal, "file error: Permission denied", "storage_failed")},
  };
  // Compares code, message and reason in one go; the name is printed because the loop sets no
  // trace.
  for (const auto& c : cases) EXPECT_EQ(clip_store_error_to_ipc(c.error), c.sent) << c.name;
}

}  // namespace
}  // namespace cv::app
