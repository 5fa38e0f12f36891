// The notes commands as the pages call them: through the dispatcher, with a
// real database file and pictures folder, the headless shell recording the
// events and a channel standing in for the sync loop.
#include "notes/notes.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "cv/base64.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/json/value.hpp"
#include "cv/platform/clipboard_writer.hpp"
#include "cv/platform/fake/platform.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/temp_dir.hpp"
#include "dispatch_call.hpp"
#include "kernel/commands.hpp"
#include "kernel/startup.hpp"
#include "small_disk.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The manual clock starts here and moves only when a test advances it, so the times and the
// version stamp in the expected answers can be written out in full.
constexpr std::int64_t kStartMs = 1'700'000'000'000;

// Makes a flat picture with every byte, alpha included, set to 200. The width is widened to size_t
// before multiplying, so the byte count is not worked out in 32 bits; 3 by 2 gives 24 bytes.
Bytes png_of(std::uint32_t width, std::uint32_t height) {
  imaging::Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 200)};
  return *imaging::encode_png(image);
}

// The view carries its length, so zero bytes inside the picture do not end the text early.
std::string base64_of(const Bytes& bytes) {
  return base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One call and the exact answer expected from it. The picture tests also use it for a call that
// succeeds with null.
struct Failure {
  std::string command;
  std::string args;
  std::string answer;
};

class NotesCommands : public ::testing::Test {
 protected:
  NotesCommands() {
    auto db = core::Database::open(dir / "corvantis.db", migration_modules());
    EXPECT_TRUE(db) << db.error().text();
    auto fake = platform::fake::make_platform();
    // Taken before the platform is moved into the app's services, so that tests can still set the
    // clipboard the commands read.
    clipboard = &fake.clipboard;
    manage_program(app, std::move(*db), "dev", dir.path(), ProgramServices{{std::move(fake.platform), wall}});
    // The test keeps the receiving end. Each trigger a command sends waits in the channel until
    // told() collects it.
    auto [sender, receiver] = rt::channel<SyncTrigger>();
    triggers.emplace(std::move(receiver));
    app.module_state<SyncState>().trigger.with([&](auto& slot) { slot = std::move(sender); });
    register_commands(dispatcher);
  }

  // Answers come back as text, "ok " or "rejected " followed by JSON, so a test can compare a
  // whole answer with one string.
  std::string call(std::string_view name, std::string args = "{}") {
    return test::call_command(dispatcher, name, std::move(args), {.wait = std::chrono::seconds(20)});
  }
  json::Value answer_of(std::string_view name, std::string args = "{}") {
    const std::string got = call(name, std::move(args));
    // This cannot be an ASSERT, which needs a function returning void. A rejected call is reported
    // here, and then the JSON after the first space is parsed all the same.
    EXPECT_EQ(got.substr(0, 3), "ok ") << got;
    return json::Value::parse(got.substr(got.find(' ') + 1));
  }

  // What the pages and the sync loop were told since the last look.
  struct Told {
    std::size_t changed_events = 0;
    std::vector<SyncTrigger> triggers;
    friend bool operator==(const Told&, const Told&) = default;
  };
  // Drains both the recorded events and the trigger channel, so a second look with nothing in
  // between equals an empty Told. Every event must be the notes event, with no window label and a
  // null payload.
  Told told() {
    Told t;
    for (const auto& e : shell.emitted()) {
      EXPECT_EQ(e.label, std::nullopt);
      EXPECT_EQ(e.event, "notes://changed");
      EXPECT_EQ(e.payload, "null");
      ++t.changed_events;
    }
    // Without this, the next look would count the same events again.
    shell.clear_emitted();
    while (auto trigger = triggers->try_recv()) t.triggers.push_back(*trigger);
    return t;
  }
  // Asks for as many events as triggers, so a change that tells the pages but not the sync loop,
  // or the reverse, fails the comparison.
  Told changes(std::size_t n) { return {n, std::vector<SyncTrigger>(n, SyncTrigger::Changed)}; }

  // Members are built from top to bottom and destroyed in reverse. App is built from shell and
  // runtime, and Dispatcher from app, so that order has to stay; the folder comes first so that it
  // outlives everything using the database file inside it.
  cv::testing::TempDir dir;
  std::shared_ptr<ManualWallClock> wall = std::make_shared<ManualWallClock>(kStartMs);
  platform::fake::FakeClipboard* clipboard = nullptr;  // the state's platform owns it
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 2}};
  App app{shell, runtime};
  Dispatcher dispatcher{app, "app://localhost"};
  std::optional<rt::Receiver<SyncTrigger>> triggers;
};

TEST_F(NotesCommands, ChangesAreAnnouncedAndWakeSyncButFailuresAndReadsAreNot) {
  const json::Value created = answer_of("notes_create", R"({"body":"  first note\n"})");
  const std::string id = created["id"];
  // The stored body is trimmed: the spaces before it and the line break after it are gone.
  EXPECT_EQ(created.dump(), R"({"id":")" + id +
                                R"(","title":"","body":"first note","pinned":false,)"
                                R"("createdAt":1700000000000,"updatedAt":1700000000000,"conflictOf":null,)"
                                R"("version":"1700000000000-000000-dev"})");
  EXPECT_EQ(told(), changes(1));

  // Moves the clock so that updatedAt can be told apart from createdAt.
  wall->advance(5);
  EXPECT_EQ(answer_of("notes_update", R"({"id":")" + id + R"(","pinned":true,"title":null})")["pinned"], true);
  EXPECT_EQ(answer_of("notes_update", R"({"id":")" + id + R"(","body":"first note"})")["updatedAt"],
            kStartMs + 5);  // nothing to write, and still a change
  EXPECT_EQ(told(), changes(2));

  const json::Value listed = answer_of("notes_list");
  // A query of blanks answers exactly what notes_list does, while "fir" finds the note by the
  // start of a word.
  EXPECT_EQ(call("notes_search", R"({"query":"  "})"), "ok " + listed.dump());
  EXPECT_EQ(answer_of("notes_search", R"({"query":"fir"})").size(), 1u);
  EXPECT_EQ(told(), Told{});

  EXPECT_EQ(call("notes_delete", R"({"id":")" + id + R"("})"), "ok null");
  EXPECT_EQ(told(), changes(1));
  // The first two use the id just deleted: a deleted note can be neither deleted again nor
  // updated. A title and body made only of white space count as empty. The missing query is
  // refused with plain text instead of an object with a code.
  const Failure failures[] = {
      {"notes_delete", R"({"id":")" + id + R"("})",
       R"(rejected {"code":"not_found","message":"note )" + id + R"( not found","reason":"note_gone","values":{}})"},
      {"notes_update", R"({"id":")" + id + R"(","body":"x"})",
       R"(rejected {"code":"not_found","message":"note )" + id + R"( not found","reason":"note_gone","values":{}})"},
      {"notes_create", R"({"title":" ","body":"\n\t"})",
       R"(rejected {"code":"invalid","message":"note is empty","reason":"note_empty","values":{}})"},
      {"notes_restore", R"({"id":"nobody"})",
       R"(rejected {"code":"not_found","message":"note nobody not found","reason":"note_gone","values":{}})"},
      {"notes_search", R"({})",
       R"(rejected "invalid args `query` for command `notes_search`: command notes_search missing required key query")"},
  };
  for (const auto& f : failures) EXPECT_EQ(call(f.command, f.args), f.answer) << f.command;
  EXPECT_EQ(told(), Told{});

  // Deleting did not destroy the note: the same id comes back, is listed again and is not marked
  // as a conflict copy. Restoring counts as one change.
  EXPECT_EQ(answer_of("notes_restore", R"({"id":")" + id + R"("})")["conflictOf"], nullptr);
  EXPECT_EQ(told(), changes(1));
  EXPECT_EQ(answer_of("notes_list").size(), 1u);
}

TEST_F(NotesCommands, APoisonedDatabaseAnswersInternal) {
  try {
    // The exception unwinds through the guard while the lock is held, and that poisons the lock.
    // Catching it right away lets the test go on to see that reads and writes alike are then
    // refused.
    auto guard = core::lock_connection(app.state()->db);
    throw std::runtime_error("a unit of work that ended half done");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned =
      R"(rejected {"code":"internal","message":"database lock poisoned","reason":"storage_failed","values":{}})";
  EXPECT_EQ(call("notes_list"), poisoned);
  EXPECT_EQ(call("notes_create", R"({"body":"x"})"), poisoned);
  EXPECT_EQ(told(), Told{});
}

TEST_F(NotesCommands, PicturesAreAddedOnceAndShownAsDataUrls) {
  const std::string png = base64_of(png_of(3, 2));
  const json::Value id = answer_of("note_image_add", R"({"data":")" + png + R"("})");
  ASSERT_TRUE(id.is_string());
  // White space around the base64 text is ignored, and the same picture answers with the same id
  // as before.
  EXPECT_EQ(answer_of("note_image_add", R"({"data":"\n)" + png + R"( "})"), id);
  // The dump of the id already includes its quotes, so none are written around it here.
  const json::Value url = answer_of("note_image", R"({"hash":)" + id.dump() + "}");
  // Searching backwards from position 0 can match only at the start, which makes this a test for
  // the prefix.
  EXPECT_EQ(url.get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_TRUE(fs::exists(dir / "note-images" / (id.get<std::string>() + ".png")));

  // The cases fail at successive steps: no data, text that is not base64, and base64 whose bytes
  // are no readable picture. An id in capitals is refused for its form, while a well-formed id
  // that nothing is stored under is no error and answers null.
  const Failure failures[] = {
      {"note_image_add", R"({"data":""})", R"(rejected {"code":"invalid","message":"the file is empty"})"},
      {"note_image_add", R"({"data":"not base64"})", R"(rejected {"code":"invalid","message":"not a picture"})"},
      {"note_image_add", R"({"data":"aGVsbG8="})",
       R"(rejected {"code":"invalid","message":"not a picture Corvantis can read"})"},
      {"note_image", R"({"hash":")" + std::string(64, 'A') + R"("})",
       R"(rejected {"code":"invalid","message":"not a picture id"})"},
      {"note_image", R"({"hash":")" + std::string(64, 'a') + R"("})", "ok null"},
  };
  for (const auto& f : failures) EXPECT_EQ(call(f.command, f.args), f.answer) << f.args;
  // Adding and reading pictures tells nobody anything; only changes to notes do.
  EXPECT_EQ(told(), Told{});
}

using NotesOnASmallDisk = test::SmallDiskFixture<NotesCommands>;

// A picture that the disk has no room for says so, in words the user can act on, and leaves no
// piece of itself behind; with room again the same picture is added.
TEST_F(NotesOnASmallDisk, APictureImportedOnAFullDiskSaysTheDiskIsFullAndLeavesNothing) {
  // Noise does not compress: the picture needs its size on the disk.
  imaging::Image noise{300, 300, std::vector<std::uint8_t>(300 * 300 * 4)};
  // A fixed seed gives the same noise in every run. Unsigned arithmetic wraps at 32 bits by
  // definition, and the top byte is used because the low bits of such a generator repeat quickly.
  // The first step gives 3 * 1103515245 + 12345 = 3310558080, whose top byte is 197.
  std::uint32_t state = 3;
  for (auto& byte : noise.rgba) byte = static_cast<std::uint8_t>((state = state * 1'103'515'245u + 12'345u) >> 24);
  const std::string args = R"({"data":")" + base64_of(*imaging::encode_png(noise)) + R"("})";
  // Stored while there is room, so the folder exists and holds exactly one file before the disk is
  // filled.
  ASSERT_TRUE(answer_of("note_image_add", R"({"data":")" + base64_of(png_of(3, 2)) + R"("})").is_string());
  // Counts regular files of any name, so a leftover temporary file would show up as well.
  const auto pictures = [&] {
    std::size_t files = 0;
    for (const auto& f : fs::directory_iterator(dir / "note-images")) files += f.is_regular_file() ? 1u : 0u;
    return files;
  };
  filler->fill();
  EXPECT_EQ(call("note_image_add", args),
            R"(rejected {"code":"internal","message":"the disk is full: the picture was not saved",)"
            R"("reason":"disk_full","values":{}})");
  EXPECT_EQ(pictures(), 1u) << "no piece of the picture is left, nor a temporary file";
  filler->empty();
  // The very same arguments work now, so the failed attempt left nothing behind that stands in the
  // way.
  EXPECT_TRUE(answer_of("note_image_add", args).is_string());
  EXPECT_EQ(pictures(), 2u);
}

// A note typed while the disk is full is refused in words the user can act on, and the notes kept
// before are all there, unchanged.
TEST_F(NotesOnASmallDisk, ANoteSavedOnAFullDiskSaysTheDiskIsFull) {
  const std::string id = answer_of("notes_create", R"({"title":"kept","body":"before"})")["id"];
  filler->fill();
  // Enough text that SQLite needs new pages for it, whatever the file had spare.
  const std::string body(256 * 1024, 'x');
  const std::string answer = call("notes_create", R"({"title":"new","body":")" + body + R"("})");
  // Only the two ends of the answer are fixed; the words between them are the database's own.
  EXPECT_TRUE(answer.starts_with(R"(rejected {"code":"internal","message":"database error: )")) << answer;
  EXPECT_TRUE(answer.ends_with(R"(,"reason":"disk_full","values":{}})")) << answer;
  filler->empty();
  const json::Value listed = answer_of("notes_list");
  // Stops the test before listed[0] is used on an empty list. A size of 1 also shows that the
  // refused note left no row.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(std::string(listed[0]["id"]), id);
  EXPECT_EQ(std::string(listed[0]["body"]), "before");
}

TEST(NotesErrorToIpc, EachFailureCarriesTheReasonThePagesWord) {
  using E = notes::NotesError;
  struct Case {
    const char* name;
    E error;
    CommandError sent;
  };
  // Database errors carry SQLite's result code with its text: 13 becomes disk_full, 8 becomes
  // no_permission, and 11 falls to the general storage_failed. An error wrapped by the store
  // beneath gets the same message and reason as one met directly. A refused picture has no reason,
  // only its message.
  const Case cases[] = {
      {"a note deleted meanwhile", E::NotFound{"n1"},
       command_error(ErrorCode::not_found, "note n1 not found", "note_gone")},
      {"nothing to save", E::Empty{}, command_error(ErrorCode::invalid, "note is empty", "note_empty")},
      {"a picture refused, which the editor words itself", E::Picture{"the file is empty"},
       command_error(ErrorCode::invalid, "the file is empty")},
      {"a picture on a full disk", E::DiskFull{},
       command_error(ErrorCode::internal, "the disk is full: the picture was not saved", "disk_full")},
      {"the database on a full disk", E::Db{{13, "database or disk is full"}},
       command_error(ErrorCode::internal, "database error: database or disk is full", "disk_full")},
      {"a read-only database", E::Db{{8, "attempt to write a readonly database"}},
       command_error(ErrorCode::internal, "database error: attempt to write a readonly database", "no_permission")},
      {"any other database failure", E::Db{{11, "database disk image is malformed"}},
       command_error(ErrorCode::internal, "database error: database disk image is malformed", "storage_failed")},
      {"the store beneath", E::Core{core::CoreError::Db{{13, "database or disk is full"}}},
       command_error(ErrorCode::internal, "database error: database or disk is full", "disk_full")},
      {"the store's lock", E::Core{core::CoreError::Poisoned{}},
       command_error(ErrorCode::internal, "database lock poisoned", "storage_failed")},
  };
  for (const auto& c : cases) EXPECT_EQ(notes_error_to_ipc(c.error), c.sent) << c.name;
}

TEST_F(NotesCommands, PasteImportsTheClipboardsPictureAndFindsNoneInAnythingElse) {
  const platform::ClipFormat png_format = clipboard->register_format("PNG");
  struct Case {
    std::string name;
    platform::fake::FakeClipboard::Blocks content;
    // How many attempts to open the clipboard the fake turns away before the paste is tried.
    int refused_opens = 0;
  };
  // The text is "hi" in UTF-16, two bytes for each unit with the low byte first, ended by a zero
  // unit. The last case holds a good 4 by 4 picture, but opening is refused kPictureOpenAttempts
  // times, so the paste gives up and answers null instead of an error.
  const std::vector<Case> none = {
      {"an empty clipboard", {}},
      {"a text", {{platform::kUnicodeTextFormat, {'h', 0, 'i', 0, 0, 0}}}},
      {"a picture that does not decode", {{png_format, {0x89, 'P', 'N', 'G'}}}},
      {"a clipboard another program holds", {{png_format, png_of(4, 4)}}, kPictureOpenAttempts},
  };
  for (const auto& c : none) {
    clipboard->set_content(c.content);
    clipboard->refuse_opens(c.refused_opens);
    EXPECT_EQ(call("note_image_paste"), "ok null") << c.name;
  }
  // Pastes that find no picture do not even create the folder.
  EXPECT_FALSE(fs::exists(dir / "note-images"));

  clipboard->set_content({{png_format, png_of(2000, 10)}});
  const json::Value id = answer_of("note_image_paste");
  ASSERT_TRUE(id.is_string());
  const auto loaded = answer_of("note_image", R"({"hash":)" + id.dump() + "}");
  EXPECT_EQ(loaded.get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(told(), Told{});
}

// The clean-up's pauses, which the test ends one at a time.
struct Pauses {
  std::mutex m;
  // The _any variant is needed because only it can wait with a stop token.
  std::condition_variable_any changed;
  std::vector<std::chrono::seconds> asked;
  // Counts the pauses let go so far; pause number n is over once this reaches n.
  std::size_t ended = 0;

  // False when the pass was stopped during its pause.
  bool pause(std::chrono::seconds d, std::stop_token stop) {
    std::unique_lock lock(m);
    asked.push_back(d);
    changed.notify_all();
    // The pause's own number, taken under the lock. The second pause gets 2 and waits until two
    // have been ended, so an end_one that comes early is not lost.
    const std::size_t mine = asked.size();
    // A stop request also wakes the wait, and the result is then whether this pause had been
    // ended, which is false for a pause cut short.
    return changed.wait(lock, stop, [&] { return ended >= mine; });
  }
  // The time limit turns a pass that never reaches its pause into a failed test instead of a
  // hanging one.
  bool wait_for_asked(std::size_t n) {
    std::unique_lock lock(m);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return asked.size() >= n; });
  }
  void end_one() {
    const std::lock_guard lock(m);
    ++ended;
    changed.notify_all();
  }
};

// Reads the names Linux keeps for the threads of this process. Such names hold at most 15
// characters, and "cv-note-images" has 14, so it is not shortened. A thread that ends during the
// walk only gives a line that cannot be read.
bool thread_named(std::string_view name) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) return true;
  }
  return false;
}

TEST_F(NotesCommands, TheDailyCleanUpRemovesUnreferencedOldPictures) {
  testing::LogCapture log;
  const fs::path folder = dir / "note-images";
  fs::create_directories(folder);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  const std::string kept(64, '1');
  // The note's text refers to this picture by its id, which is the only thing that sets its file
  // apart from the three others.
  ASSERT_EQ(call("notes_create", "{\"body\":\"![](cvimg:" + kept + ")\"}").substr(0, 3), "ok ");
  for (const std::string& name :
       {kept + ".png", std::string(64, '2') + ".png", std::string(64, '3') + ".jpg", std::string(64, '4') + ".tmp"}) {
    // The stream closes at the end of this statement, before the time is set back; closing it
    // later could write again and make the file new.
    std::ofstream(folder / name) << "x";
    fs::last_write_time(folder / name, old);
  }

  auto pauses = std::make_shared<Pauses>();
  NotePictureCleanup schedule;
  // The function shares ownership of the pauses, so they stay alive as long as the schedule holds
  // it.
  schedule.pause = [pauses](std::chrono::seconds d, std::stop_token stop) { return pauses->pause(d, stop); };
  PassThread cleanup = start_note_picture_cleanup(app, schedule);
  // Once the first pause has been asked for, the pass is waiting out its initial delay, and the
  // folder can be counted without racing it.
  ASSERT_TRUE(pauses->wait_for_asked(1));
  EXPECT_TRUE(thread_named("cv-note-images"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);  // nothing before the delay

  pauses->end_one();
  // The second pause is asked for only after the pass has done its work, so this is the signal
  // that the deletions are finished.
  ASSERT_TRUE(pauses->wait_for_asked(2));
  // A delay of 60 seconds comes first, then a rest of 86400 seconds, which is one day. The list is
  // read without the lock because the pass is waiting and adds nothing until the next end_one.
  EXPECT_EQ(pauses->asked, (std::vector<std::chrono::seconds>{std::chrono::seconds(60), std::chrono::seconds(86400)}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(folder / (kept + ".png")));

  // A pass with nothing to remove says nothing.
  pauses->end_one();
  ASSERT_TRUE(pauses->wait_for_asked(3));
  std::vector<std::string> notes_lines;
  // Keeps only the lines of the notes commands, since other modules may log meanwhile. Two passes
  // have run by now, and the single line left is from the first, which removed three of the four
  // files.
  for (const auto& line : log.lines)
    if (line.find("corvantis_lib::commands::notes") != std::string::npos) notes_lines.push_back(line);
  EXPECT_EQ(notes_lines,
            std::vector<std::string>{"INFO corvantis_lib::commands::notes unused note pictures deleted removed=3"});

  // Stopped during its rest, the pass ends at once and its thread is joined.
  cleanup.stop();
  EXPECT_FALSE(thread_named("cv-note-images"));
}

}  // namespace
}  // namespace cv::app
