/*
 * Reads result columns strictly by their stored type and wraps a write in a savepoint. The column
 * readers check the type first and turn a mismatch into a NotesError through wrong_type. A
 * WriteUnit owns one open savepoint from begin until release or destruction, with a non-null
 * connection_ marking that it still has to be closed.
 */
#include "rows.hpp"

#include <fmt/format.h>

namespace cv::notes::detail {
namespace {

using Type = core::Statement::Type;

// SQLite's result code for a value of the wrong type.
constexpr int kMismatch = 20;

std::string_view type_name(Type type) {
  switch (type) {
    case Type::Integer: return "Integer";
    case Type::Float: return "Real";
    case Type::Text: return "Text";
    case Type::Blob: return "Blob";
    case Type::Null: return "Null";
  }
  return "Unknown";
}

// Call it before any converting read of the column, since SQLite leaves the reported type
// undefined after a conversion. An integer in column 2 named body gives "Invalid column type
// Integer at index: 2, name: body".
cv::unexpected<NotesError> wrong_type(const core::Statement& row, int index) {
  return db_failure({kMismatch, fmt::format("Invalid column type {} at index: {}, name: {}",
                                            type_name(row.column_type(index)), index, row.column_name(index))});
}

}  // namespace

// NULL is a mismatch here too; the optional variant turns it into an empty optional.
NotesResult<std::string> text_column(const core::Statement& row, int index) {
  if (row.column_type(index) != Type::Text) return wrong_type(row, index);
  return row.column_text(index);
}

NotesResult<std::optional<std::string>> optional_text_column(const core::Statement& row, int index) {
  if (row.column_is_null(index)) return std::optional<std::string>();
  if (row.column_type(index) != Type::Text) return wrong_type(row, index);
  return std::optional<std::string>(row.column_text(index));
}

NotesResult<std::int64_t> integer_column(const core::Statement& row, int index) {
  if (row.column_type(index) != Type::Integer) return wrong_type(row, index);
  return row.column_int64(index);
}

NotesResult<std::optional<std::int64_t>> optional_integer_column(const core::Statement& row, int index) {
  if (row.column_is_null(index)) return std::optional<std::int64_t>();
  if (row.column_type(index) != Type::Integer) return wrong_type(row, index);
  return std::optional<std::int64_t>(row.column_int64(index));
}

NotesResult<WriteUnit> WriteUnit::begin(core::Connection& connection) {
  if (auto begun = connection.execute_batch("SAVEPOINT notes_write"); !begun) return db_failure(begun.error());
  return WriteUnit(connection);
}

// Call at most once, as connection_ is cleared first so that the destructor won't roll back again.
// ROLLBACK TO undoes the changes but leaves the savepoint open, hence the RELEASE after it.
NotesResult<void> WriteUnit::release() {
  core::Connection* connection = std::exchange(connection_, nullptr);
  if (auto released = connection->execute_batch("RELEASE notes_write"); !released) {
    (void)connection->execute_batch("ROLLBACK TO notes_write; RELEASE notes_write");
    return db_failure(released.error());
  }
  return {};
}

WriteUnit::~WriteUnit() {
  if (connection_) (void)connection_->execute_batch("ROLLBACK TO notes_write; RELEASE notes_write");
}

}  // namespace cv::notes::detail
