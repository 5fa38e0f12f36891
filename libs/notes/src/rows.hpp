// Typed reads of result columns and the unit of work of one store write,
// shared by the store and the merge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/core/sqlite.hpp"
#include "cv/notes/error.hpp"
#include "cv/records/notes.hpp"

namespace cv::notes::detail {

// A column whose value has another type fails the read, as SQLite's own
// conversions would hide a damaged row.
NotesResult<std::string> text_column(const core::Statement& row, int index);
NotesResult<std::optional<std::string>> optional_text_column(const core::Statement& row, int index);
NotesResult<std::int64_t> integer_column(const core::Statement& row, int index);
NotesResult<std::optional<std::int64_t>> optional_integer_column(const core::Statement& row, int index);

// Steps to the end, mapping each row of the note columns.
NotesResult<std::vector<records::Note>> collect_notes(core::Statement& stmt);

// A savepoint around a write and the read that follows it, so that the
// caller is never told of a failure while the write stays done. Rolled back
// unless released; nests inside a transaction of the caller's.
class WriteUnit {
 public:
  static NotesResult<WriteUnit> begin(core::Connection& connection);
  WriteUnit(WriteUnit&& o) noexcept : connection_(std::exchange(o.connection_, nullptr)) {}
  WriteUnit(const WriteUnit&) = delete;
  WriteUnit& operator=(const WriteUnit&) = delete;
  WriteUnit& operator=(WriteUnit&&) = delete;
  ~WriteUnit();

  NotesResult<void> release();

 private:
  explicit WriteUnit(core::Connection& connection) : connection_(&connection) {}
  core::Connection* connection_;
};

// Runs a unit: begins it, calls `body`, releases it when `body` succeeded.
template <class F>
auto in_write_unit(core::Connection& connection, F&& body) -> decltype(body()) {
  auto unit = WriteUnit::begin(connection);
  if (!unit) return cv::unexpected(unit.error());
  auto result = body();
  if (!result) return result;
  if (auto released = unit->release(); !released) return cv::unexpected(released.error());
  return result;
}

}  // namespace cv::notes::detail
