// The one database connection of the process, its per-module migrations and
// the lock that gives one caller at a time exclusive use of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "cv/core/error.hpp"
#include "cv/core/fair_mutex.hpp"
#include "cv/core/sqlite.hpp"

namespace cv::core {

struct MigrationScript {
  std::string_view sql;   // one or more statements, run as one batch
  std::uint32_t version;  // ascending within a module
};

// A set of tables with its ordered migration scripts.
class Module {
 public:
  virtual ~Module() = default;
  virtual std::string_view name() const = 0;
  virtual std::span<const MigrationScript> migrations() const = 0;
};

class ConnectionGuard;

class Database {
 public:
  // Opens (creating when absent) the database file and brings the core module,
  // then each of `modules` in order, up to date.
  static Result<Database> open(const std::filesystem::path& path, std::span<const Module* const> modules);

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

 private:
  friend Result<Database> init_connection(Connection connection, std::span<const Module* const> modules);
  friend Result<ConnectionGuard> lock_connection(const Database& db);
  struct Shared {
    explicit Shared(Connection c) : connection(std::move(c)) {}
    // Fair: between two holds of one busy worker, whoever asked meanwhile gets its turn.
    FairMutex mutex;
    // Set when a unit of work ends by an exception while holding the lock:
    // its changes may be half done, so nobody may use the connection again.
    std::atomic<bool> poisoned{false};
    Connection connection;
  };
  explicit Database(std::unique_ptr<Shared> s) : shared_(std::move(s)) {}
  std::unique_ptr<Shared> shared_;
};

// Exclusive use of the connection for one unit of work; released on destruction.
class ConnectionGuard {
 public:
  ConnectionGuard(ConnectionGuard&& o) noexcept
      : lock_(std::move(o.lock_)), poisoned_(o.poisoned_), connection_(o.connection_), exceptions_(o.exceptions_) {}
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(ConnectionGuard&&) = delete;
  ~ConnectionGuard() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) poisoned_->store(true);
  }

  Connection& connection() { return *connection_; }
  Connection& operator*() { return *connection_; }
  Connection* operator->() { return connection_; }

 private:
  friend Result<ConnectionGuard> lock_connection(const Database& db);
  ConnectionGuard(std::unique_lock<FairMutex> lock, std::atomic<bool>* poisoned, Connection* connection)
      : lock_(std::move(lock)), poisoned_(poisoned), connection_(connection), exceptions_(std::uncaught_exceptions()) {}

  std::unique_lock<FairMutex> lock_;
  std::atomic<bool>* poisoned_;
  Connection* connection_;
  int exceptions_;
};

// Configures an opened connection (WAL, foreign keys, busy timeout) and runs
// the migrations; the connection is closed when this fails.
Result<Database> init_connection(Connection connection, std::span<const Module* const> modules);

// Applies the module's scripts above its recorded version, each in its own
// transaction together with its record in schema_migrations.
Result<void> migrate_module(Connection& connection, const Module& module);

// Waits for the connection; fails with Poisoned for ever after a holder ended
// by an exception.
Result<ConnectionGuard> lock_connection(const Database& db);

// The storage core's own module: the settings table.
class CoreModule final : public Module {
 public:
  std::string_view name() const override { return "core"; }
  std::span<const MigrationScript> migrations() const override;
};

}  // namespace cv::core
