#include "cv/core/db.hpp"

#include "cv/file_io.hpp"
#include "cv/log.hpp"
#include "cv/utf8.hpp"

namespace cv::core {

namespace {

constexpr std::string_view kTarget = "cv_core::db";
constexpr int kOpenNoFollow = 0x01000000;  // SQLITE_OPEN_NOFOLLOW

constexpr MigrationScript kCoreScripts[] = {
    {"CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);", 1},
};

constexpr std::string_view kCreateMigrationsTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "  module TEXT NOT NULL,\n"
    "  version INTEGER NOT NULL,\n"
    "  applied_at INTEGER NOT NULL,\n"
    "  PRIMARY KEY (module, version)\n"
    ");";

Result<void> configure(Connection& c) {
  // The answer row of journal_mode (the mode in force) is read past: on a
  // medium without WAL support the database opens in the mode SQLite keeps.
  // The page cache may grow to 32 MiB (SQLite's own default is 2 MiB): a search
  // of 10,000 notes ranks every match and reads each one's row, and with the
  // default cache every search read most of the file again from the system.
  // The cache takes memory only for the pages read.
  for (std::string_view pragma : {"PRAGMA journal_mode = 'WAL'", "PRAGMA foreign_keys = 'ON'",
                                  "PRAGMA busy_timeout = 3000", "PRAGMA cache_size = -32768"}) {
    if (auto r = c.execute_batch(pragma); !r) return db_error(r.error());
  }
  return {};
}

}  // namespace

std::span<const MigrationScript> CoreModule::migrations() const { return kCoreScripts; }

Result<Database> Database::open(const std::filesystem::path& path, std::span<const Module* const> modules) {
  const std::string& text = path.native();
  if (text.find('\0') != std::string::npos || !utf8::is_valid(text))
    return db_error(sqlite_error_for_code(14 /* SQLITE_CANTOPEN */));
  // The notes, the history and the keys are the user's alone: a file left open to others by an
  // earlier start or another program is closed to them (SQLite gives new WAL and shared-memory
  // files the mode of the database), and a link in the database's place is not followed.
  for (const char* suffix : {"", "-wal", "-shm"}) (void)make_private_file(text + suffix);
  auto connection = Connection::open(text, Connection::kOpenFlags | kOpenNoFollow);
  if (!connection) return db_error(connection.error());
  return init_connection(std::move(*connection), modules);
}

Result<Database> init_connection(Connection connection, std::span<const Module* const> modules) {
  // Whatever fails, `connection` goes out of scope here and is closed.
  if (auto r = configure(connection); !r) return cv::unexpected(r.error());
  static const CoreModule core;
  if (auto r = migrate_module(connection, core); !r) return cv::unexpected(r.error());
  for (const Module* module : modules) {
    if (auto r = migrate_module(connection, *module); !r) return cv::unexpected(r.error());
  }
  return Database(std::make_unique<Database::Shared>(std::move(connection)));
}

Result<void> migrate_module(Connection& c, const Module& module) {
  if (auto r = c.execute_batch(kCreateMigrationsTable); !r) return db_error(r.error());

  std::uint32_t current = 0;
  {
    auto stmt = c.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations WHERE module = ?1");
    if (!stmt) return db_error(stmt.error());
    if (auto b = stmt->bind(1, module.name()); !b) return db_error(b.error());
    auto row = stmt->step();
    if (!row) return db_error(row.error());
    if (!*row || stmt->column_type(0) != Statement::Type::Integer)
      return db_error(SqliteError{20 /* SQLITE_MISMATCH */, "invalid column type for the recorded version"});
    const std::int64_t v = stmt->column_int64(0);
    if (v < 0 || v > 4294967295LL)
      return db_error(SqliteError{20, "recorded version " + std::to_string(v) + " is out of range"});
    current = static_cast<std::uint32_t>(v);
  }

  for (const MigrationScript& script : module.migrations()) {
    if (script.version <= current) continue;
    auto rollback = [&] { (void)c.execute_batch("ROLLBACK"); };
    if (auto r = c.execute_batch("BEGIN DEFERRED"); !r) return db_error(r.error());
    if (auto r = c.execute_batch(script.sql); !r) {
      rollback();
      return cv::unexpected(CoreError(CoreError::Migration{module.name(), script.version, r.error()}));
    }
    {
      auto stmt = c.prepare(
          "INSERT INTO schema_migrations (module, version, applied_at)\n"
          "VALUES (?1, ?2, CAST(unixepoch('subsec') * 1000 AS INTEGER))");
      SqlResult<void> recorded = stmt ? stmt->bind_all(module.name(), script.version) : cv::unexpected(stmt.error());
      if (recorded) recorded = stmt->run();
      if (!recorded) {
        rollback();
        return db_error(recorded.error());
      }
    }
    if (auto r = c.execute_batch("COMMIT"); !r) {
      if (c.in_transaction()) rollback();
      return db_error(r.error());
    }
    log::info(kTarget, "applied migration", {{"module", module.name()}, {"version", script.version}});
  }
  return {};
}

Result<ConnectionGuard> lock_connection(const Database& db) {
  auto& shared = *db.shared_;
  std::unique_lock lock(shared.mutex);
  if (shared.poisoned.load()) return cv::unexpected(CoreError(CoreError::Poisoned{}));
  return ConnectionGuard(std::move(lock), &shared.poisoned, &shared.connection);
}

}  // namespace cv::core
