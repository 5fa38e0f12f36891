/*
 * Wraps SQLite's C handles in owning objects and turns result codes into returned errors. A
 * Connection compiles text into a Statement, which is then bound, stepped and read. On release a
 * cached statement goes back to its connection, while a plain one is finalized. Cached statements
 * call back through a bare pointer, so the connection must stay alive and at the same address
 * until they are gone.
 */
#include "cv/core/sqlite.hpp"

#include <sqlite3.h>

namespace cv::core {

// For a code with no connection to ask: the text is SQLite's general one for that code, without
// details of the call.
SqliteError sqlite_error_for_code(int code) { return SqliteError{code, sqlite3_errstr(code)}; }

// ---------------------------------------------------------------- Statement

Statement& Statement::operator=(Statement&& o) noexcept {
  // Without this test, moving an object onto itself would release its own statement.
  if (this != &o) {
    release();
    conn_ = std::exchange(o.conn_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
    cache_key_ = std::move(o.cache_key_);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Gives the handle up once: a moved-from or already released object has a null stmt_ and returns
// at once. The cache key decides where the handle goes.
void Statement::release() noexcept {
  if (!stmt_) return;
  sqlite3_stmt* stmt = std::exchange(stmt_, nullptr);
  if (cache_key_ && conn_) conn_->give_back(std::move(*cache_key_), stmt);
  else sqlite3_finalize(stmt);
  cache_key_.reset();
}

// SQLite keeps this state per connection, not per statement, so read it right after the failing
// call, before another call replaces it.
SqliteError Statement::error() const {
  sqlite3* db = sqlite3_db_handle(stmt_);
  return SqliteError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

SqlResult<void> Statement::bind(int index, std::int64_t v) {
  if (sqlite3_bind_int64(stmt_, index, v) != SQLITE_OK) return cv::unexpected(error());
  return {};
}

SqlResult<void> Statement::bind(int index, double v) {
  if (sqlite3_bind_double(stmt_, index, v) != SQLITE_OK) return cv::unexpected(error());
  return {};
}

SqlResult<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // statement is stepped. A view with a null data pointer binds NULL, not an empty text.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return cv::unexpected(error());
  return {};
}

SqlResult<void> Statement::bind(int index, std::nullopt_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return cv::unexpected(error());
  return {};
}

SqlResult<void> Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  // Copied like text; a span with a null data pointer binds NULL here too.
  if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    return cv::unexpected(error());
  return {};
}

// True means a row is ready to read, false that the statement has finished.
SqlResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is copied before the reset, which is a further call on the same connection. The
  // reset then ends the failed execution.
  SqliteError e = error();
  sqlite3_reset(stmt_);
  return cv::unexpected(std::move(e));
}

SqlResult<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return cv::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

// The cast relies on Type having the same values as SQLite's own type codes.
Statement::Type Statement::column_type(int index) const { return static_cast<Type>(sqlite3_column_type(stmt_, index)); }
std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::column_text(int index) const {
  const auto* p = sqlite3_column_text(stmt_, index);
  // Asked after the text call, which may convert the value: the count is then that of the UTF-8
  // form. Using it keeps NUL bytes inside the text. A NULL column gives an empty string.
  const int n = sqlite3_column_bytes(stmt_, index);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// Avoids the copy, but the view points into SQLite's memory: it ends with the next step, reset or
// release of the statement, or with a conversion of the same column.
std::string_view Statement::column_text_view(int index) const {
  const auto* p = sqlite3_column_text(stmt_, index);
  const int n = sqlite3_column_bytes(stmt_, index);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string_view();
}

// SQLite gives a null pointer for a blob of length zero, so NULL and an empty blob both come out
// as an empty span. The span lives no longer than a text view does.
std::span<const std::uint8_t> Statement::column_blob(int index) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  const int n = sqlite3_column_bytes(stmt_, index);
  return p ? std::span(p, static_cast<std::size_t>(n)) : std::span<const std::uint8_t>();
}

std::string_view Statement::column_name(int index) const { return sqlite3_column_name(stmt_, index); }
int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// ---------------------------------------------------------------- Connection

SqlResult<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite mostly hands out a handle even when opening fails. It holds the detailed message and
    // still has to be closed, so the error is copied first. Closing a null handle does nothing.
    SqliteError e = db ? SqliteError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)} : sqlite_error_for_code(rc);
    sqlite3_close(db);
    return cv::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

// Finalizes the cached statements, then closes. sqlite3_close_v2 puts off the real close while a
// plain statement is still alive. Nulling db_ makes a second call harmless.
void Connection::close() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

SqliteError Connection::last_error() const { return SqliteError{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)}; }

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  // SQLite reads one statement and stops at a NUL byte; what follows either would be dropped
  // without a word, so a text must hold one statement and nothing after it but blanks and
  // comments.
  if (sql.find('\0') != std::string_view::npos)
    return cv::unexpected(SqliteError{SQLITE_MISUSE, "statement contains a NUL byte"});
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK)
    return cv::unexpected(last_error());
  // Blank text or a lone comment compiles without error but gives no statement.
  if (!stmt) return cv::unexpected(SqliteError{SQLITE_MISUSE, "empty statement"});
  const char* end = sql.data() + sql.size();
  // Compiles the rest to see whether it holds anything. In "SELECT 1; -- x" the rest gives no
  // statement and is accepted; in "SELECT 1; SELECT 2" it gives one and the text is refused.
  while (tail != nullptr && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, &rest);
    if (next != nullptr) sqlite3_finalize(next);
    // A rest that fails to compile is refused with the same message as a valid second statement.
    if (rc != SQLITE_OK || next != nullptr) {
      sqlite3_finalize(stmt);
      return cv::unexpected(SqliteError{SQLITE_MISUSE, "more than one statement"});
    }
    if (rest <= tail) break;  // nothing but blanks and comments were left
    tail = rest;
  }
  return Statement(this, stmt, std::nullopt);
}

// Takes a matching entry out of the cache while it is in use, so two holders never share a handle.
// A second request for the same text meanwhile compiles a new one.
SqlResult<Statement> Connection::prepare_cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == sql) {
      sqlite3_stmt* stmt = it->second;
      std::string key = std::move(it->first);
      cache_.erase(it);
      return Statement(this, stmt, std::move(key));
    }
  }
  auto fresh = prepare(sql);
  if (!fresh) return fresh;
  // The handle is taken out of fresh, whose destructor then finds null and does not finalize it.
  return Statement(this, std::exchange(fresh->stmt_, nullptr), std::string(sql));
}

void Connection::give_back(std::string key, sqlite3_stmt* stmt) {
  // A reset alone keeps the bound values, so the bindings are cleared too and the next user starts
  // with NULL parameters.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  cache_.emplace_front(std::move(key), stmt);
  // Entries come in at the front, so the one dropped at the back was returned longest ago.
  while (cache_.size() > kStatementCacheSize) {
    sqlite3_finalize(cache_.back().second);
    cache_.pop_back();
  }
}

SqlResult<void> Connection::execute_batch(std::string_view sql) {
  // SQLite reads a statement text only up to a NUL byte and reports the NUL
  // as where the rest begins, so the batch would never end.
  if (sql.find('\0') != std::string_view::npos)
    return cv::unexpected(SqliteError{SQLITE_MISUSE, "batch contains a NUL byte"});
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // Each statement is compiled only after the one before it has run, so it can use a table
    // created earlier in the batch. On failure the earlier statements keep their effect unless the
    // caller rolls back a transaction.
    if (sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail) != SQLITE_OK)
      return cv::unexpected(last_error());
    if (tail <= p && !stmt) return cv::unexpected(SqliteError{SQLITE_MISUSE, "batch does not advance"});  // never loop
    p = tail;
    if (!stmt) continue;  // white space or a comment
    Statement s(this, stmt, std::nullopt);
    if (auto r = s.run(); !r) return r;
  }
  return {};
}

// SQLite turns autocommit off between BEGIN and the commit or rollback.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }

}  // namespace cv::core
