// Tests: one device of an account as the engine sees it: a notes database in
// a real SQLite file, a pictures folder, a clock whose physical time the test
// sets, and the context of its runs.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cv/core/clock.hpp"
#include "cv/core/db.hpp"
#include "cv/core/settings.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/notes/merge.hpp"
#include "cv/notes/pictures.hpp"
#include "cv/notes/schema.hpp"
#include "cv/notes/store.hpp"
#include "cv/sync/context.hpp"
#include "cv/sync/envelope.hpp"
#include "cv/sync/keys.hpp"
#include "cv/sync/run.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::sync::testing {

// 24 * 60 * 60 * 1000 milliseconds, the unit that advance() takes.
inline constexpr std::int64_t kDay = 86'400'000;
// In milliseconds, and equal to 20437.5 times kDay, so it lies half a day away from the nearest
// multiples of kDay on either side.
inline constexpr std::int64_t kStart = 1'765'800'000'000;

// Tests build one object per device and let several share one store and data key. A test changes
// the public fields, the clock or the notes, then calls run(), pass(), sync() or failure(), each
// of which starts one engine run on a fresh context(). The atomic member makes the object neither
// copyable nor movable, which also keeps the `this` captured in context() valid for the device's
// life.
class EngineDevice {
 public:
  // The store is kept by address and must outlive the device or be replaced through use_store();
  // the key is copied. The clock is built from the member id, since device_id has already been
  // moved from by then.
  EngineDevice(std::string device_id, ObjectStore& store, const Key& data_key, std::int64_t start_ms = kStart)
      : id(std::move(device_id)),
        wall_(std::make_shared<std::atomic<std::int64_t>>(start_ms)),
        clock(id, [wall = wall_] { return wall->load(); }),
        store_(&store),
        data_key_(data_key) {
    // Static, so one module object serves the devices and is not tied to this call, while the
    // array of pointers below is.
    static const notes::NotesModule notes;
    const core::Module* const modules[] = {&notes};
    auto opened = core::Database::open(dir_ / "corvantis.db", modules);
    if (!opened) ADD_FAILURE() << opened.error().text();
    db.emplace(std::move(*opened));
    std::filesystem::create_directories(pictures());
  }

  std::filesystem::path pictures() const { return dir_ / "note-images"; }
  // The clock and the contexts read the same atomic, so a step is seen at once, even by a context
  // made earlier. A negative step sets the wall time back.
  void advance(std::int64_t ms) { *wall_ += ms; }
  std::int64_t now() const { return wall_->load(); }
  // Takes effect with the next context(); a context already made keeps its reference to the former
  // store.
  void use_store(ObjectStore& store) { store_ = &store; }
  void use_key(const Key& key) { data_key_ = key; }

  // Fields are read at the moment of the call, so changes to the store, key, threshold or pictures
  // switch count from the next run on. The generation is different: the run gets the fixed number
  // generation_at_start, while current_generation reads the atomic each time it is asked. A test
  // can make the two differ, say 0 against 1, even in the middle of a run. The context holds
  // `this` and must not outlive the device.
  EngineContext context() {
    return EngineContext{.root = key_root(""),
                         .store = *store_,
                         .data_key = data_key_,
                         .device_id = id,
                         .device_name = "computer " + id,
                         .log_threshold = log_threshold,
                         .pictures_dir = with_pictures ? std::optional(pictures()) : std::nullopt,
                         .now_ms = [wall = wall_] { return wall->load(); },
                         .generation = generation_at_start,
                         .current_generation = [this] { return generation.load(); }};
  }

  // Has three possible ends: an error, Superseded, or a RunResult. The helpers below sort them
  // out.
  Result<Outcome<RunResult>> run() { return run_sync(context(), *db, clock); }
  // A run that must give a result.
  RunResult pass() {
    auto r = run();
    if (!r) {
      // Records the failure without stopping the test, because a helper that returns a value
      // cannot use the ASSERT macros. The empty result lets the caller go on to its own checks.
      ADD_FAILURE() << id << ": " << r.error().text();
      return {};
    }
    if (!std::holds_alternative<RunResult>(*r)) {
      ADD_FAILURE() << id << ": superseded";
      return {};
    }
    return std::get<RunResult>(std::move(*r));
  }
  // A run that must give a report, with no log left waiting.
  SyncReport sync() {
    auto r = pass();
    // The report is still returned when logs wait, so the caller's comparison shows its counters
    // as well.
    if (!r.waiting.empty()) ADD_FAILURE() << id << ": " << waiting_text(r.waiting);
    return r.report;
  }
  // The text a failed run ended with ("superseded", what waits, or "ok" when neither).
  std::string failure() {
    // This is a real run with its effects on database and store, not a look at the last one, so
    // calling it twice syncs twice.
    auto r = run();
    if (!r) return r.error().text();
    if (std::holds_alternative<Superseded>(*r)) return "superseded";
    const auto& waiting = std::get<RunResult>(*r).waiting;
    return waiting.empty() ? "ok" : waiting_text(waiting);
  }

  // Holds the connection lock until f has returned. f should work on the connection it is given
  // and not call another helper built on with(), which would ask for the lock again while it is
  // held. The `auto` return type gives the result by value, so it outlives the lock.
  template <class F>
  auto with(F&& f) {
    auto guard = core::lock_connection(*db);
    EXPECT_TRUE(guard);
    return f(guard->connection());
  }

  std::string create(std::string_view title, std::string_view body) {
    return with([&](core::Connection& c) {
      auto note = notes::create_note(c, clock, title, body);
      // The streamed text is evaluated only when the expectation fails, so error() is not asked of
      // a good result.
      EXPECT_TRUE(note) << note.error().text();
      // After a failure the id is an empty string, and the test runs on.
      return note ? note->id : std::string();
    });
  }
  void edit(std::string_view note_id, std::string_view body) {
    with([&](core::Connection& c) {
      // Only the body is given; title and pinned state are passed as nullopt.
      auto note = notes::update_note(c, clock, note_id,
                                     {.title = std::nullopt, .body = std::string(body), .pinned = std::nullopt});
      EXPECT_TRUE(note) << note.error().text();
    });
  }
  void remove(std::string_view note_id) {
    with([&](core::Connection& c) { EXPECT_TRUE(notes::delete_note(c, clock, note_id)); });
  }

  // Every row as "id title|body|deleted?|dirty", ordered by id.
  std::vector<std::string> rows() {
    // A row with conflict_of set also gets "|copy", between the other two marks: a deleted, unsent
    // copy reads "id title|body|deleted|copy|dirty". The dirty mark must stay last, because
    // contents() cuts it off the end.
    return with([](core::Connection& c) {
      std::vector<std::string> out;
      // deleted_at is reduced to 0 or 1, so the time of deletion does not show in comparisons.
      // coalesce turns a NULL conflict_of into an empty text, which the loop reads as "no copy".
      auto stmt = c.prepare(
          "SELECT id, title, body, deleted_at IS NOT NULL, dirty, coalesce(conflict_of, '') FROM notes ORDER BY id");
      EXPECT_TRUE(stmt);
      while (stmt && *stmt->step()) {
        out.push_back(stmt->column_text(0) + " " + stmt->column_text(1) + "|" + stmt->column_text(2) +
                      (stmt->column_int64(3) ? "|deleted" : "") + (stmt->column_text(5).empty() ? "" : "|copy") +
                      (stmt->column_int64(4) ? "|dirty" : ""));
      }
      return out;
    });
  }
  // Rows without their local upload mark, for comparing devices.
  std::vector<std::string> contents() {
    auto all = rows();
    // "|dirty" has 6 characters, so "a T|B|dirty" becomes "a T|B".
    for (auto& r : all)
      if (r.ends_with("|dirty")) r.resize(r.size() - 6);
    return all;
  }
  std::optional<std::string> setting(std::string_view key) {
    return with([&](core::Connection& c) { return core::get_setting_text(c, key).value(); });
  }
  void put_setting(std::string_view key, std::string_view json_text) {
    with([&](core::Connection& c) { EXPECT_TRUE(core::put_setting_text(c, key, json_text)); });
  }
  // All engine settings that are present, "key=value" in key order.
  std::vector<std::string> engine_settings() {
    return with([](core::Connection& c) {
      std::vector<std::string> out;
      auto stmt = c.prepare("SELECT key, value FROM settings WHERE key LIKE 'sync.%' ORDER BY key");
      while (stmt && *stmt->step()) out.push_back(stmt->column_text(0) + "=" + stmt->column_text(1));
      return out;
    });
  }

  const std::string id;
  // When false, context() passes no pictures folder, though the folder stays on disk.
  bool with_pictures = true;
  std::uint64_t log_threshold = default_log_threshold;
  std::uint64_t generation_at_start = 0;
  // Atomic, so it can be raised from another thread while a run reads it.
  std::atomic<std::uint64_t> generation{0};

 private:
  // Declared before db: members are destroyed in reverse order, so the database closes before its
  // folder goes. In the same way id and wall_ must stay above clock, which is constructed from
  // them.
  cv::testing::TempDir dir_;
  // Shared with the lambdas in the clock and in each context, which keep the value alive on their
  // own.
  std::shared_ptr<std::atomic<std::int64_t>> wall_;

 public:
  core::HybridClock clock;
  // Optional because the database is opened in the constructor's body, after the members are
  // initialised.
  std::optional<core::Database> db;

 private:
  ObjectStore* store_;
  Key data_key_;
};

// A real picture (a PNG of a solid colour) with its BLAKE3 id.
inline notes::PreparedPicture picture_of(std::uint8_t shade) {
  // 4 by 3 pixels of 4 bytes make 48 bytes, all set to the shade at first.
  imaging::Image image{4, 3, std::vector<std::uint8_t>(4 * 3 * 4, shade)};
  // Sets each fourth byte, the alpha at 3, 7 and so on up to 47, to opaque. Shade 10 thus gives
  // pixels of 10, 10, 10, 255.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  auto png = imaging::encode_png(image);
  EXPECT_TRUE(png);
  auto prepared = notes::import_picture(*png);
  EXPECT_TRUE(prepared) << prepared.error().text();
  return *prepared;
}

// A report as its JSON text, so that a failure shows every counter.
inline std::string text(const SyncReport& report) { return json::to_json(report); }
// The expected side of a comparison with text(). The values fill SyncReport by position, so their
// order here must follow its fields; report(2, 1) stands for two pulled, one pushed and nothing
// else.
inline std::string report(std::uint64_t pulled, std::uint64_t pushed, std::uint64_t conflicts = 0,
                          bool compacted = false, std::uint64_t pictures_pulled = 0,
                          std::uint64_t pictures_pushed = 0) {
  return text(SyncReport{pulled, pushed, conflicts, compacted, pictures_pulled, pictures_pushed});
}

// Stores a record as the engine would: compact JSON sealed under its key.
template <class T>
void put_sealed(ObjectStore& store, const Key& data_key, const std::string& key, const T& record) {
  // The same key goes into the seal and into put(), since an object opens only under the key it
  // was sealed for. A failed ASSERT leaves just this function, not the calling test.
  const std::string json = json::to_json(record);
  auto sealed = seal_object(data_key, key, as_bytes(json));
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(store.put(key, *sealed));
}

// Refers to the picture by its id in a Markdown image link.
inline std::string body_with(const notes::PreparedPicture& picture) { return "see ![](cvimg:" + picture.id + ")"; }

}  // namespace cv::sync::testing
