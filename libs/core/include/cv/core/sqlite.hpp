// A thin RAII layer over the SQLite C API: one connection, prepared
// statements with positional parameters, batches, and a small statement cache.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "cv/core/error.hpp"
#include "cv/expected.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace cv::core {

template <class T>
using SqlResult = cv::expected<T, SqliteError>;

class Connection;

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept
      : conn_(std::exchange(o.conn_, nullptr)),
        stmt_(std::exchange(o.stmt_, nullptr)),
        cache_key_(std::move(o.cache_key_)) {}
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are positional, counted from 1.
  SqlResult<void> bind(int index, std::int64_t v);
  SqlResult<void> bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
  SqlResult<void> bind(int index, std::uint32_t v) { return bind(index, static_cast<std::int64_t>(v)); }
  SqlResult<void> bind(int index, double v);
  SqlResult<void> bind(int index, std::string_view text);
  SqlResult<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  SqlResult<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  SqlResult<void> bind(int index, std::nullopt_t);
  SqlResult<void> bind_blob(int index, std::span<const std::uint8_t> bytes);
  template <class T>
  SqlResult<void> bind(int index, const std::optional<T>& v) {
    return v ? bind(index, *v) : bind(index, std::nullopt);
  }
  // Binds every argument in order, from ?1.
  template <class... A>
  SqlResult<void> bind_all(const A&... args) {
    int index = 0;
    SqlResult<void> result;
    ((result = result ? bind(++index, args) : result), ...);
    return result;
  }

  // One step: true when a row is ready, false when the statement is done.
  SqlResult<bool> step();
  // Steps to the end, ignoring any rows.
  SqlResult<void> run();
  void reset();

  enum class Type { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };
  Type column_type(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;
  // The text without a copy, valid until the next step, reset or read of the column as another type.
  std::string_view column_text_view(int index) const;
  std::span<const std::uint8_t> column_blob(int index) const;
  bool column_is_null(int index) const { return column_type(index) == Type::Null; }
  std::string_view column_name(int index) const;
  int column_count() const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* conn, sqlite3_stmt* stmt, std::optional<std::string> cache_key)
      : conn_(conn), stmt_(stmt), cache_key_(std::move(cache_key)) {}
  SqliteError error() const;
  // Finalises the statement, or hands it back to the connection's cache.
  void release() noexcept;

  Connection* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Set for a statement of the cache: the text the caller prepared it from,
  // under which it goes back (SQLite's own copy of the text can differ).
  std::optional<std::string> cache_key_;
};

class Connection {
 public:
  // The flags read-write, create, URI names and no per-connection mutex:
  // our own mutex serialises all use of the one connection.
  static constexpr int kOpenFlags = 0x8046;
  static constexpr std::size_t kStatementCacheSize = 16;

  static SqlResult<Connection> open(const std::string& path, int flags = kOpenFlags);

  Connection() = default;
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // A fresh statement, finalised when it goes away.
  SqlResult<Statement> prepare(std::string_view sql);
  // A statement kept in the connection's cache of 16 for the next caller.
  SqlResult<Statement> prepare_cached(std::string_view sql);
  // Prepares and runs each statement of `sql` in turn; rows are ignored. A
  // batch holding a NUL byte is refused before anything runs (SQLite would
  // stop reading there).
  SqlResult<void> execute_batch(std::string_view sql);

  bool in_transaction() const;
  std::int64_t last_insert_rowid() const;
  int changes() const;
  SqliteError last_error() const;
  sqlite3* raw() const { return db_; }
  void close();

 private:
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  void give_back(std::string key, sqlite3_stmt* stmt);

  sqlite3* db_ = nullptr;
  std::list<std::pair<std::string, sqlite3_stmt*>> cache_;  // most recently returned first
};

// SQLite's own text for a result code, for failures that never reached SQLite.
SqliteError sqlite_error_for_code(int code);

}  // namespace cv::core
