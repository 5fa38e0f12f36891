// Tests: a notes database in a real SQLite file, with a hybrid clock whose
// physical time the test sets.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cv/core/clock.hpp"
#include "cv/core/db.hpp"
#include "cv/core/testing/migrations.hpp"
#include "cv/notes/schema.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::notes::testing {

// One device: its database file and its clock.
class Device {
 public:
  explicit Device(std::string node = "device-a", std::int64_t start_ms = 1'700'000'000'000)
      : wall_(std::make_shared<std::atomic<std::int64_t>>(start_ms)),
        clock(std::move(node), [wall = wall_] { return wall->load(); }) {
    static const NotesModule notes;
    const core::Module* const modules[] = {&notes};
    auto opened = core::Database::open(dir_ / "corvantis.db", modules);
    if (!opened) ADD_FAILURE() << opened.error().text();
    db_.emplace(std::move(*opened));
    auto guard = core::lock_connection(*db_);
    guard_.emplace(std::move(*guard));
  }

  core::Connection& c() { return guard_->connection(); }
  void advance(std::int64_t ms) { *wall_ += ms; }
  std::int64_t now_ms() const { return wall_->load(); }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // One column of the note's row, as text ("NULL" for null).
  std::string column_of(std::string_view id, std::string_view column) {
    auto stmt =
        c().prepare("SELECT coalesce(CAST(" + std::string(column) + " AS TEXT), 'NULL') FROM notes WHERE id = ?1");
    EXPECT_TRUE(stmt);
    (void)stmt->bind(1, id);
    if (!*stmt->step()) return "no row";
    return stmt->column_text(0);
  }
  std::int64_t rows() { return core::testing::count(c(), "SELECT count(*) FROM notes"); }

 private:
  cv::testing::TempDir dir_;
  std::shared_ptr<std::atomic<std::int64_t>> wall_;

 public:
  core::HybridClock clock;

 private:
  std::optional<core::Database> db_;
  std::optional<core::ConnectionGuard> guard_;
};

}  // namespace cv::notes::testing
