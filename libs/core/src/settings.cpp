/*
 * Reads, upserts and deletes rows of the settings table by key. Each call prepares its own
 * statement on the caller's connection and hands a SQLite error straight back. Values pass through
 * as text, with no JSON parsing here.
 */
#include "cv/core/settings.hpp"

namespace cv::core {

SqlResult<std::optional<std::string>> get_setting_text(Connection& c, std::string_view key) {
  auto stmt = c.prepare("SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return cv::unexpected(stmt.error());
  if (auto b = stmt->bind(1, key); !b) return cv::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return cv::unexpected(row.error());
  // A missing key is no error: it gives an empty optional inside a successful result.
  if (!*row) return std::optional<std::string>();
  // Checked before reading, because SQLite would convert a number to text and hide the wrong type.
  if (stmt->column_type(0) != Statement::Type::Text)
    return cv::unexpected(
        SqliteError{20 /* SQLITE_MISMATCH */, "invalid column type for the value of setting " + std::string(key)});
  return std::optional<std::string>(stmt->column_text(0));
}

SqlResult<void> put_setting_text(Connection& c, std::string_view key, std::string_view json_text) {
  auto stmt = c.prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
      "         ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  if (!stmt) return cv::unexpected(stmt.error());
  if (auto b = stmt->bind_all(key, json_text); !b) return b;
  return stmt->run();
}

// Deleting a key that is not there also succeeds.
SqlResult<void> delete_setting(Connection& c, std::string_view key) {
  auto stmt = c.prepare("DELETE FROM settings WHERE key = ?1");
  if (!stmt) return cv::unexpected(stmt.error());
  if (auto b = stmt->bind(1, key); !b) return b;
  return stmt->run();
}

}  // namespace cv::core
