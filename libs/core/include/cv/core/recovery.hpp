// A database file that SQLite calls corrupt or not a database is no reason to
// stop for ever: it is moved aside under a dated name (never deleted or
// changed), a new one takes its place, and what still reads is copied over,
// table by table and row by row, so one damaged page costs only the rows on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/core/db.hpp"
#include "cv/core/error.hpp"

namespace cv::core {

// SQLITE_CORRUPT or SQLITE_NOTADB, in any of the error's shapes.
bool is_damage(const CoreError& error);

// Reads every row of the tables start-up relies on most: damage anywhere in
// them shows here rather than in the middle of some later command.
Result<void> check_tables(Connection& c, std::span<const std::string_view> tables);

// Rows of one table to copy, with the SQL condition they must meet.
struct SalvagedTable {
  std::string_view table;
  std::string_view condition = "1 = 1";
};

struct MovedAside {
  // The damaged file under its new name; its -wal and -shm beside it under the same name.
  std::filesystem::path file;
  // Rows copied, one count per table asked for, in that order.
  std::vector<std::uint64_t> copied;
};

// Moves `path` (with its -wal and -shm) to "<path>.damaged-<stamp>", opens a new
// database there with `modules`, and copies into it, table after table, each row
// of a scratch copy of the damaged file that still reads. Only the
// columns both tables have are copied; a row whose key the new table holds
// already is left out.
Result<std::pair<Database, MovedAside>> start_afresh(const std::filesystem::path& path,
                                                     std::span<const Module* const> modules, std::string_view stamp,
                                                     std::span<const SalvagedTable> tables);

// Tables start-up reads whole, and what is copied when they meet damage.
struct DamageCheck {
  std::span<const std::string_view> tables;
  std::span<const SalvagedTable> salvaged;
};

struct OpenedDatabase {
  Database db;
  // Set when the file was damaged and this database is a new one.
  std::optional<MovedAside> moved_aside;
  // What SQLite said of the damaged file.
  std::string damage;
  // Which of the checks met it (the first when the file did not open at all).
  std::size_t check = 0;
};

// Database::open, then check_tables over each check's tables in turn; when the open meets damage,
// start_afresh with the first check's salvaged tables, when a check does, with that check's. Any
// other failure is the answer.
Result<OpenedDatabase> open_or_start_afresh(const std::filesystem::path& path, std::span<const Module* const> modules,
                                            std::string_view stamp, std::span<const DamageCheck> checks);

}  // namespace cv::core
