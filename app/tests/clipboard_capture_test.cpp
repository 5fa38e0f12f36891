// The capture pipeline and the clipboard's background parts: what a copy
// leaves in a real database, pauses timed and not, the own-write window,
// the resume task on the run time's clock and the retention passes.
#include "clipboard/capture.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>

#include "clipboard_fixture.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/imaging/jpeg_encode.hpp"
#include "cv/json/value.hpp"

namespace cv::app {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using Rows = std::vector<std::string>;

std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height) {
  // The cast makes the product a size_t before it can overflow 32 bits; a pixel takes four bytes.
  imaging::Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 90)};
  return *imaging::encode_png(image);
}

// The retention thread's rests, which the test ends one at a time.
struct Rests {
  // Guards asked and ended. asked grows on the retention thread as a rest begins, ended grows on
  // the test's thread, and one condition variable wakes both sides.
  std::mutex mutex;
  std::condition_variable_any changed;
  std::vector<std::chrono::seconds> asked;
  int ended = 0;

  // False when the pass was stopped during its rest.
  bool rest(std::chrono::seconds d, std::stop_token stop) {
    std::unique_lock lock(mutex);
    asked.push_back(d);
    // Rests are numbered from 1, and number n is over once ended reaches n. An end_one that comes
    // before its rest begins is therefore not lost: with ended at 2 the second rest returns at
    // once.
    const int mine = static_cast<int>(asked.size());
    changed.notify_all();
    // The wait returns the value of the condition, so a stop request during an unfinished rest
    // gives false.
    return changed.wait(lock, stop, [&] { return ended >= mine; });
  }
  // A pass is followed by a rest, so seeing rest n + 1 asked for means that the pass after rest n
  // is finished. The limit of 20 s is real time and makes a stuck thread fail the test.
  bool wait_for_asked(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return asked.size() >= n; });
  }
  void end_one() {
    std::lock_guard lock(mutex);
    ++ended;
    changed.notify_all();
  }
};

class ClipboardCapture : public test::ClipboardFixture {
 protected:
  ClipboardSchedule schedule() {
    ClipboardSchedule s;
    // The function owns a share of rests. The member of this class is destroyed before the base
    // fixture, so a thread still running at that point does not lose the object it waits on.
    s.prune_pause = [rests = rests](std::chrono::seconds d, std::stop_token stop) { return rests->rest(d, stop); };
    return s;
  }
  // Waits until the resume task sleeps again after the clock moved on.
  void resume_check() {
    // This is the run time's clock. The deadline of a pause is measured on the wall clock, which
    // the tests move separately.
    steady->advance(10s);
    // The task is at rest once it awaits a time later than now. Without this wait a test could
    // look at the settings while the check is still running.
    step_clock_while([&] { return !(steady->awaited() && *steady->awaited() > steady->now()); });
  }
  // Polls for about 4000 * 5 ms = 20 s of real time, for results that appear beside the test's own
  // thread.
  template <class Check>
  bool eventually(Check check) {
    for (int i = 0; i < 4000; ++i) {
      if (check()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::shared_ptr<Rests> rests = std::make_shared<Rests>();
};

// changed_events counts from its last call and log.take hands over the lines since its last call,
// so a check covers the steps after the one before it.
TEST_F(ClipboardCapture, CopiesAreRecordedOnceAndRepeatsAndUnchangedNumbersAreNot) {
  test::TargetLog log("corvantis_lib::clipboard");
  start_state();
  copy_text(u"hello");
  capture();
  EXPECT_EQ(rows(), (Rows{"text:hello"}));
  EXPECT_EQ(changed_events(), 1u);

  // The number of attempts to open the clipboard shows whether a capture looked at it at all.
  const int opens = fake.clipboard.open_attempts();
  capture();  // the number did not move: nothing is read
  EXPECT_EQ(fake.clipboard.open_attempts(), opens);

  copy_text(u"hello");  // within the repeat window, still the newest
  capture();
  EXPECT_EQ(changed_events(), 0u);
  EXPECT_EQ(log.take(), (Lines{"DEBUG clipboard event skipped reason=Repeat"}));

  // Several changes before the capture runs: the newest is read, once.
  copy_text(u"first");
  // No capture runs between the three copies, so the first two texts never reach the history.
  copy_text(u"second");
  copy_text(u"third");
  capture();
  capture();
  EXPECT_EQ(rows(), (Rows{"text:third", "text:hello"}));
  EXPECT_EQ(changed_events(), 1u);

  // Two seconds take the copy out of the repeat window. The old row is moved and no new one is
  // added, so there are still two.
  wall->advance(2000);
  copy_text(u"hello");  // later: moved to the top
  capture();
  EXPECT_EQ(rows(), (Rows{"text:hello", "text:third"}));
  EXPECT_EQ(changed_events(), 1u);

  copy_png(png_of(40, 30));
  capture();
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(rows().front().substr(0, 6), "image:");
  // These bytes begin like a PNG but hold no picture. They give no row and no event, so the single
  // event counted below belongs to the picture before them.
  copy_png({0x89, 'P', 'N', 'G', 1, 2, 3});
  capture();
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(changed_events(), 1u);
  EXPECT_EQ(log.take(), (Lines{"DEBUG image skipped reason=BadImage"}));
}

// The cases build on one history: rows is what the whole table holds after a case, so an entry
// recorded by one case is expected again in those after it.
TEST_F(ClipboardCapture, EverySkipSaysWhyAndASilentOwnerIsAskedTwiceByName) {
  test::TargetLog log("corvantis_lib::clipboard");
  start_state();
  const platform::ClipFormat png = fake.clipboard.register_format("PNG");
  const platform::ClipFormat jpeg = fake.clipboard.register_format("image/jpeg");
  struct Case {
    const char* name;
    std::function<void()> copy;
    Lines logged;
    Rows rows;
  };
  const Case cases[] = {
      {"a text over 1 MiB",
       [&] { copy_text(std::u16string(platform::ClipCaps::kTextUtf8 + 1, u'a')); },
       {"DEBUG clipboard event skipped reason=TooLarge"},
       {}},
      {"a picture over 10 MiB",
       [&] {
         // One byte over the cap. The bytes are no picture either, yet the size is the reason
         // logged, so the cap is applied before the picture is decoded.
         fake.clipboard.set_content({{png, std::vector<std::uint8_t>(platform::ClipCaps::kPng + 1, 1)}});
       },
       {"DEBUG clipboard event skipped reason=TooLarge"},
       {}},
      {"a secret",
       [&] {
         // The marker decides: the text beside it is an ordinary one that would otherwise be
         // recorded.
         fake.clipboard.set_content({{fake.clipboard.register_format(platform::kExcludeMonitorFormatName), {1}},
                                     {platform::kUnicodeTextFormat, platform::utf16_bytes_nul(u"hunter2")}});
       },
       {"DEBUG clipboard event skipped reason=Marked"},
       {}},
      {"a JPEG alone is a picture",
       [&] {
         // No PNG block is offered, so the JPEG has to be taken by itself; its size of 8 by 4
         // comes back in the row.
         fake.clipboard.set_content(
             {{jpeg, *imaging::encode_jpeg(imaging::Image{8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 200)}, 90)}});
       },
       {},
       {"image:image \u1ea3nh jpg 8x4"}},
      {"an owner that answers the second time",
       [&] {
         copy_text(u"slow");
         // The first read uses up the one silent answer, so the second read gets the text.
         fake.clipboard.answer_nothing(1);
       },
       {"INFO clipboard owner did not answer, reading again owner=xclip"},
       {"text:slow", "image:image \u1ea3nh jpg 8x4"}},
      {"an owner that never answers",
       [&] {
         copy_text(u"never");
         // Two silent answers cover both reads. A third read would find the text and record it,
         // which the expected rows rule out.
         fake.clipboard.answer_nothing(2);
       },
       {"INFO clipboard owner did not answer, reading again owner=xclip",
        "WARN clipboard event skipped reason=NoAnswer owner=xclip"},
       {"text:slow", "image:image \u1ea3nh jpg 8x4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.copy();
    capture();
    EXPECT_EQ(log.take(), c.logged);
    EXPECT_EQ(rows(), c.rows);
  }
}

TEST_F(ClipboardCapture, NothingIsReadWhilePausedAndMinutesZeroDoesNotPause) {
  test::TargetLog log("corvantis_lib::clipboard");
  start_state();
  ASSERT_EQ(call("clip_set_paused", R"({"paused":true})"), "ok null");
  EXPECT_EQ(changed_events(), 1u);
  EXPECT_EQ(setting("clipboard.paused"), "true");
  // A pause without minutes stores no deadline, so it lasts until it is switched off.
  EXPECT_EQ(setting("clipboard.paused_until"), "null");

  const int opens = fake.clipboard.open_attempts();
  copy_text(u"typed while paused");
  capture();
  EXPECT_EQ(fake.clipboard.open_attempts(), opens);
  ASSERT_EQ(call("clip_set_paused", R"({"paused":false,"minutes":30})"), "ok null");  // a resume has no deadline
  EXPECT_EQ(setting("clipboard.paused_until"), "null");
  capture();  // the change was seen while paused and is not taken up again
  EXPECT_EQ(rows(), Rows{});

  // Zero minutes put the deadline at the present moment, 1700000000000. A pause is over as soon as
  // the time reaches its deadline, so the copy below is recorded although paused was just set to
  // true.
  ASSERT_EQ(call("clip_set_paused", R"({"paused":true,"minutes":0})"), "ok null");
  EXPECT_EQ(setting("clipboard.paused_until"), "1700000000000");
  copy_text(u"copied at the deadline");
  capture();
  EXPECT_EQ(rows(), (Rows{"text:copied at the deadline"}));
  EXPECT_EQ(log.take(),
            (Lines{"INFO clipboard history paused=true until=None", "INFO clipboard history paused=false until=None",
                   "INFO clipboard history paused=true until=Some(1700000000000)"}));
}

TEST_F(ClipboardCapture, TheOwnWriteWindowSkipsOnlyTheProgramsOwnWrites) {
  start_state();
  copy_text(u"kept");
  capture();
  ASSERT_EQ(call("clip_copy", R"({"id":1})"), "ok null");
  const int opens = fake.clipboard.open_attempts();
  capture();  // our own write
  EXPECT_EQ(fake.clipboard.open_attempts(), opens) << "not even read";
  // The user's copy comes 300 ms after the pick, inside the window, and is still recorded: the
  // window leaves out the program's writes, not those of others.
  steady->advance(300ms);
  copy_text(u"the user's copy 0.3 s after the pick");
  capture();
  EXPECT_EQ(rows(), (Rows{"text:the user's copy 0.3 s after the pick", "text:kept"}));

  // Makes the second pick later than the user's copy by the wall clock; afterwards the picked
  // entry stands first.
  wall->advance(1000);
  ASSERT_EQ(call("clip_copy", R"({"id":1})"), "ok null");
  capture();
  // At 1200 ms after the pick a page's write still falls into the window and is left out.
  steady->advance(1200ms);
  ASSERT_EQ(call("clipboard_write", R"({"text":"written by a page in the window"})"), "ok null");
  capture();
  EXPECT_EQ(rows(), (Rows{"text:kept", "text:the user's copy 0.3 s after the pick"}));

  // At 1200 + 300 = 1500 ms after the pick the window is over. Had the page's write at 1200 ms
  // opened a window of its own, this one, 300 ms later, would be left out too.
  steady->advance(300ms);
  ASSERT_EQ(call("clipboard_write", R"({"text":"written by a page"})"), "ok null");
  capture();
  EXPECT_EQ(rows(), (Rows{"text:written by a page", "text:kept", "text:the user's copy 0.3 s after the pick"}))
      << "a page's write opens no window";
}

TEST_F(ClipboardCapture, ASensitiveWriteCarriesTheMarkerAndIsNeverRecorded) {
  start_state();
  const platform::ClipFormat marker = fake.clipboard.register_format(platform::kExcludeMonitorFormatName);
  struct Case {
    const char* name;
    const char* args;
    bool marked;
    Rows after;
  };
  // after is the whole history, newest first, and carries over from case to case; the last case
  // has to leave it unchanged.
  const Case cases[] = {
      {"a sensitive text is left out of the history", R"({"text":"hunter2","sensitive":true})", true, {}},
      {"a null sensitivity is a plain write",
       R"({"text":"null says plain","sensitive":null})",
       false,
       {"text:null says plain"}},
      {"false is a plain write",
       R"({"text":"false says plain","sensitive":false})",
       false,
       {"text:false says plain", "text:null says plain"}},
      {"without the key the text is recorded",
       R"({"text":"a port's address"})",
       false,
       {"text:a port's address", "text:false says plain", "text:null says plain"}},
      {"a secret after plain texts leaves them as they were",
       R"({"text":"s3cr3t","sensitive":true})",
       true,
       {"text:a port's address", "text:false says plain", "text:null says plain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(call("clipboard_write", c.args), "ok null");
    const auto blocks = fake.clipboard.content();
    EXPECT_EQ(blocks.contains(marker), c.marked);
    if (c.marked) {
      // The marker block holds the six bytes of the word, without a closing zero.
      EXPECT_EQ(blocks.at(marker), (platform::Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
    }
    // The mark keeps a text out of the history but not off the clipboard. The expected text is
    // read from the arguments, so the two cannot drift apart.
    EXPECT_EQ(text_on_clipboard(), json::Value::parse(c.args)["text"].get<std::string>());
    capture();
    EXPECT_EQ(rows(), c.after);
  }
}

TEST_F(ClipboardCapture, ARecordedCopyIsOfferedAgainWhenItsProgramGoesAndNothingElseIs) {
  test::TargetLog log("corvantis_lib::clipboard");
  start_state();
  const platform::ClipFormat marker = fake.clipboard.register_format(platform::kExcludeMonitorFormatName);
  copy_text(u"kept");
  capture();
  (void)changed_events();
  // The owner goes and its data goes with it; the capture that follows puts the recorded entry
  // back.
  fake.clipboard.owner_leaves();
  capture();
  EXPECT_EQ(text_on_clipboard(), "kept");
  EXPECT_EQ(rows(), (Rows{"text:kept"}));
  EXPECT_EQ(changed_events(), 0u) << "the history did not change";
  capture();  // our own offer
  EXPECT_EQ(rows(), (Rows{"text:kept"}));
  EXPECT_EQ(log.take(), (Lines{"INFO clipboard offered again after its owner left id=1"}));
  copy_text(u"copied right after");
  capture();
  EXPECT_EQ(rows(), (Rows{"text:copied right after", "text:kept"})) << "the offer opens no own-write window";

  struct Case {
    const char* name;
    std::function<void()> before_the_owner_goes;
  };
  // In these cases the text that goes away is not the entry recorded last, so the clipboard has to
  // stay empty afterwards.
  const Case cases[] = {
      {"a secret is not recorded, so not offered",
       [&] {
         fake.clipboard.set_content({{marker, {'s', 'e', 'c', 'r', 'e', 't'}},
                                     {platform::kUnicodeTextFormat, platform::utf16_bytes_nul(u"hunter2")}},
                                    u"/usr/bin/keepassxc");
         capture();
       }},
      {"a copy made while paused is not recorded, so not offered",
       [&] {
         // The history runs again before the owner goes, so it is the missing record and not the
         // pause that prevents an offer.
         ASSERT_EQ(call("clip_set_paused", R"({"paused":true})"), "ok null");
         copy_text(u"while paused");
         capture();
         ASSERT_EQ(call("clip_set_paused", R"({"paused":false})"), "ok null");
       }},
      {"another program took the clipboard after the recorded copy",
       [&] {
         // No capture follows the second copy, so the newest record is the first text while the
         // other program's text is what goes away. Offering the record would bring back a text
         // that had already been replaced.
         copy_text(u"recorded");
         capture();
         copy_text(u"taken over before the capture ran", u"/usr/bin/other");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before_the_owner_goes();
    fake.clipboard.owner_leaves();
    capture();
    EXPECT_EQ(text_on_clipboard(), "<none>");
  }
  // None of these lines says that an entry was offered again, so the log agrees with the empty
  // clipboard.
  EXPECT_EQ(log.take(),
            (Lines{"DEBUG clipboard event skipped reason=Marked", "INFO clipboard history paused=true until=None",
                   "INFO clipboard history paused=false until=None"}));
}

TEST_F(ClipboardCapture, AClearStaysClear) {
  test::TargetLog log("corvantis_lib::clipboard");
  start_state();
  copy_text(u"copied before the clear");
  capture();
  // Clearing is a change that leaves no content, unlike an owner that goes: the entry stays in the
  // history but is not put back.
  fake.clipboard.owner_clears();
  capture();
  EXPECT_EQ(text_on_clipboard(), "<none>");
  EXPECT_EQ(rows(), (Rows{"text:copied before the clear"}));
  fake.clipboard.owner_leaves();  // nothing recorded is on the clipboard any more
  capture();
  EXPECT_EQ(text_on_clipboard(), "<none>");
  // The clear gives one line, and the owner that leaves after it gives none.
  EXPECT_EQ(log.take(), (Lines{"DEBUG clipboard event skipped reason=Empty"}));
}

TEST_F(ClipboardCapture, ATimedPauseEndsByItselfAndIsClearedWithinTenSeconds) {
  start_state();
  start_watching(schedule());
  // The first rest begins after the retention pass at start, so that pass is over before events
  // and log lines are counted.
  ASSERT_TRUE(rests->wait_for_asked(1));
  test::TargetLog log("corvantis_lib::clipboard");
  changed_events();
  ASSERT_EQ(call("clip_set_paused", R"({"paused":true,"minutes":5})"), "ok null");
  // Five minutes are 300000 ms, added to the start time of 1700000000000.
  EXPECT_EQ(setting("clipboard.paused_until"), "1700000300000");
  EXPECT_EQ(changed_events(), 1u);

  // One millisecond short of the deadline, where the check that runs next must leave the pause in
  // place.
  wall->advance(299'999);
  resume_check();
  EXPECT_TRUE(clipboard_is_paused(clipboard_state(), wall->now_ms()));
  wall->advance(1);
  EXPECT_FALSE(clipboard_is_paused(clipboard_state(), wall->now_ms()));  // capture is on at once
  EXPECT_EQ(setting("clipboard.paused"), "true");                        // until the next check

  // This check finds the deadline passed and ends the pause; the settings are polled until they
  // show it.
  resume_check();
  ASSERT_TRUE(eventually([&] { return setting("clipboard.paused") == "false"; }));
  EXPECT_EQ(setting("clipboard.paused_until"), "null");
  // One more check finds nothing to end. A second event or log line from it would fail the two
  // expectations below.
  resume_check();
  EXPECT_EQ(changed_events(), 1u);
  EXPECT_EQ(log.take(), (Lines{"INFO clipboard history paused=true until=Some(1700000300000)",
                               "INFO clipboard history paused=false until=None"}));
}

TEST_F(ClipboardCapture, AnExpiredStoredPauseCapturesAtOnceAndTheWatcherRecords) {
  start_state([](core::Connection& c) {
    // The settings are in the database before the clipboard state is loaded from it. The deadline
    // lies one millisecond before the clock's start of 1700000000000.
    ASSERT_TRUE(core::put_setting_text(c, "clipboard.paused", "true"));
    ASSERT_TRUE(core::put_setting_text(c, "clipboard.paused_until", "1699999999999"));
    ASSERT_TRUE(core::put_setting_text(c, "clipboard.auto_paste", "\"yes\""));  // unreadable: the default
    ASSERT_TRUE(core::put_setting_text(c, "clipboard.paste_method", "\"AUTO\""));
  });
  // The status works the pause out from its deadline, so paused is already false here while the
  // stored setting is still true.
  EXPECT_EQ(
      call("clip_status"),
      R"(ok {"backend":"none","state":"starting","detail":null,"paused":false,"pausedUntil":null,"autoPaste":true})");
  EXPECT_EQ(call("clip_paste_info"), R"(ok {"method":"auto","effective":"auto","uinputAvailable":false,)"
                                     R"("ruleInstalled":false,"canEnable":false,"setupCommand":null,"native":true,)"
                                     R"("needsPermission":false})");

  test::TargetLog log("corvantis_lib::clipboard");
  start_watching(schedule());
  // The watcher starts beside the test, so the status is polled until it says running.
  ASSERT_TRUE(eventually([&] { return call("clip_status").find(R"("state":"running")") != std::string::npos; }));
  EXPECT_EQ(
      call("clip_status"),
      R"(ok {"backend":"fake","state":"running","detail":null,"paused":false,"pausedUntil":null,"autoPaste":true})");
  // capture is not called here: the watcher has to notice the change by itself.
  copy_text(u"recorded by the watcher");
  ASSERT_TRUE(eventually([&] { return rows() == Rows{"text:recorded by the watcher"}; }));

  // The first check clears the stored pause that ran out before the start, and logs it as a
  // resume.
  resume_check();
  ASSERT_TRUE(eventually([&] { return setting("clipboard.paused") == "false"; }));
  EXPECT_EQ(log.take(),
            (Lines{"INFO clipboard watcher started backend=fake", "INFO clipboard history paused=false until=None"}));
}

TEST_F(ClipboardCapture, StoredPasteMethodsThatAreNoWordLoadAsAuto) {
  // A number, a known word in the wrong case, and an object whose value is not null.
  for (const char* stored : {"42", "\"AUTO\"", "{\"portal\":1}"}) {
    // Each stored text gets a database of its own; the hash gives a file name without quotes or
    // braces.
    auto db = core::Database::open(
        dir / (std::string("other") + std::to_string(std::hash<std::string>{}(stored)) + ".db"), migration_modules());
    auto guard = core::lock_connection(*db);
    ASSERT_TRUE(core::put_setting_text(guard->connection(), "clipboard.paste_method", stored));
    EXPECT_EQ(load_clipboard_state(guard->connection(), dir.path()).paste_method, records::PasteMethod::Auto) << stored;
  }
  auto guard = core::lock_connection(*database);
  // An object with a known word as its key and null as its value counts as that word, unlike the
  // object with 1 above.
  ASSERT_TRUE(core::put_setting_text(guard->connection(), "clipboard.paste_method", R"({"uinput":null})"));
  EXPECT_EQ(load_clipboard_state(guard->connection(), dir.path()).paste_method, records::PasteMethod::Uinput);
}

TEST_F(ClipboardCapture, HistoryIsPrunedAtStartAndAfterEachHour) {
  start_state();
  const auto add_old = [&](std::string_view text, std::int64_t at) {
    auto guard = core::lock_connection(state().db);
    ASSERT_TRUE(clipboard::ClipStore::add(guard->connection(), dir / "clipboard-images",
                                          {clipboard::CaptureItem::Text{text}}, std::nullopt, at, {}));
  };
  // Thirty days are 2592000000 ms, so this entry is one millisecond past that age and the next one
  // two.
  const std::int64_t month_ago = test::kClipStartMs - 2'592'000'001;
  add_old("old one", month_ago);
  add_old("old two", month_ago - 1);
  add_old("recent", test::kClipStartMs - 1000);
  test::TargetLog log("corvantis_lib::clipboard");
  start_watching(schedule());
  // The rest begins after the pass at start, so the result of that pass can be read now.
  ASSERT_TRUE(rests->wait_for_asked(1));
  EXPECT_EQ(rows(), (Rows{"text:recent"}));
  // Two rows went in one pass and gave one event.
  EXPECT_EQ(changed_events(), 1u);

  // Thirty days on, the recent entry is 30 days and one second old, so the pass after the first
  // rest removes it.
  wall->advance(2'592'000'000);
  rests->end_one();
  ASSERT_TRUE(rests->wait_for_asked(2));
  EXPECT_EQ(rows(), Rows{});
  rests->end_one();  // nothing left: no record, no event
  ASSERT_TRUE(rests->wait_for_asked(3));
  // Three passes have run, and a rest of one hour was asked for after each.
  EXPECT_EQ(rests->asked, (std::vector<std::chrono::seconds>{3600s, 3600s, 3600s}));
  // The event comes from the second pass, as the third had nothing to remove.
  EXPECT_EQ(changed_events(), 1u);
  EXPECT_EQ(log.take(), (Lines{"INFO clipboard watcher started backend=fake", "INFO clipboard retention removed=2",
                               "INFO clipboard retention removed=1"}));
}

}  // namespace
}  // namespace cv::app
