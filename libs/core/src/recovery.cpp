#include "cv/core/recovery.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>

#include "cv/file_io.hpp"

namespace cv::core {

namespace {

// How many keys after a damaged stretch are looked up one by one.
constexpr std::int64_t kLookedUpGap = 65'536;

bool damaged_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

cv::unexpected<CoreError> db_failure(SqliteError e) { return cv::unexpected(CoreError(CoreError::Db{std::move(e)})); }

std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// The column names of a table in one schema ("main" or "damaged"); none when its schema does not read.
std::vector<std::string> columns_of(Connection& c, std::string_view schema, std::string_view table) {
  std::vector<std::string> out;
  auto stmt = c.prepare("SELECT name FROM pragma_table_info(?1, ?2)");
  if (!stmt || !stmt->bind(1, table) || !stmt->bind(2, schema)) return out;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) return out;
    out.push_back(stmt->column_text(0));
  }
}

// Copies what reads of one table into a temporary table of the same columns, row by row in
// rowid order. A read that meets damage skips ahead by ever larger steps until the table reads
// again (or its end), so rows past one damaged page are still found. The rows reach the new
// table only later, with the damaged file detached: writing the new table's search index in the
// same transaction as reads that met damage fails. Answers the column list, empty when the table
// is not found in both.
std::string take_rows(Connection& c, const SalvagedTable& table, const std::string& holding) {
  const auto fresh = columns_of(c, "main", table.table);
  const auto old = columns_of(c, "damaged", table.table);
  std::string list;
  for (const auto& name : fresh) {
    bool shared = false;
    for (const auto& o : old) shared = shared || o == name;
    if (!shared) continue;
    if (!list.empty()) list += ", ";
    list += sql_name(name);
  }
  if (list.empty()) return list;
  const std::string name = sql_name(table.table);
  if (!c.execute_batch("CREATE TEMP TABLE " + holding + " AS SELECT " + list + " FROM main." + name + " WHERE 0"))
    return {};
  auto next = c.prepare("SELECT rowid FROM damaged." + name + " WHERE rowid > ?1 ORDER BY rowid");
  auto copy = c.prepare("INSERT INTO temp." + holding + " SELECT " + list + " FROM damaged." + name +
                        " WHERE rowid = ?1 AND (" + std::string(table.condition) + ")");
  if (!next || !copy) return {};
  const auto take = [&](std::int64_t rowid) {
    // A row whose own bytes do not read stays behind.
    if (copy->bind(1, rowid)) (void)copy->run();
    copy->reset();
  };
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  std::int64_t step = 1;
  // Where the walk last read before meeting damage, while `broken`. (Not an optional: GCC's
  // optimiser takes its value for possibly unset inside the loop.)
  bool broken = false;
  std::int64_t broke_at = 0;
  for (int misses = 0; misses < 128;) {
    if (!next->bind(1, after)) return list;
    bool damaged = false;
    bool first = true;
    while (true) {
      auto row = next->step();
      if (!row) {
        damaged = true;
        break;
      }
      const std::int64_t rowid = *row ? next->column_int64(0) : std::numeric_limits<std::int64_t>::max();
      if (first && broken) {
        // The jump may have passed rows that a look-up by key still reaches: each is asked for.
        const std::int64_t last = std::min(rowid, broke_at + kLookedUpGap);
        for (std::int64_t id = broke_at + 1; id < last; ++id) take(id);
        broken = false;
      }
      first = false;
      if (!*row) break;
      after = rowid;
      step = 1;
      take(rowid);
    }
    next->reset();
    if (!damaged) return list;
    if (!broken) {
      broken = true;
      broke_at = after;
    }
    ++misses;
    if (after > std::numeric_limits<std::int64_t>::max() - step) return list;
    after += step;
    step = step > std::numeric_limits<std::int64_t>::max() / 2 ? step : step * 2;
  }
  return list;
}

// The held rows into the new table, in one transaction; a row whose key is there already is left out.
std::uint64_t put_rows(Connection& c, const SalvagedTable& table, const std::string& holding, const std::string& list) {
  if (list.empty() || !c.execute_batch("BEGIN")) return 0;
  auto moved = c.execute_batch("INSERT OR IGNORE INTO main." + sql_name(table.table) + " (" + list + ") SELECT " +
                               list + " FROM temp." + holding);
  const auto copied = static_cast<std::uint64_t>(c.changes());
  if (!moved || !c.execute_batch("COMMIT")) {
    (void)c.execute_batch("ROLLBACK");
    return 0;
  }
  return copied;
}

// A file cut short still says in its header how many pages it had, and SQLite then refuses it
// whole. The scratch copy is made to say what it holds: whole pages only, and their number.
void fit_header_to_length(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size < 100) return;
  std::string bytes;
  {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return;
    bytes.resize(100);
    const bool read = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    std::fclose(in);
    if (!read || bytes.compare(0, 16, std::string("SQLite format 3\0", 16)) != 0) return;
  }
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  std::uint32_t page_size = byte(16) << 8 | byte(17);
  if (page_size == 1) page_size = 65'536;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) return;
  const auto pages = static_cast<std::uint32_t>(std::min<std::uintmax_t>(size / page_size, UINT32_MAX));
  const std::uint32_t claimed = byte(28) << 24 | byte(29) << 16 | byte(30) << 8 | byte(31);
  if (pages == 0 || claimed <= pages) return;
  std::filesystem::resize_file(file, std::uintmax_t{pages} * page_size, ec);
  std::FILE* out = std::fopen(file.c_str(), "r+b");
  if (!out) return;
  const unsigned char count[4] = {static_cast<unsigned char>(pages >> 24), static_cast<unsigned char>(pages >> 16),
                                  static_cast<unsigned char>(pages >> 8), static_cast<unsigned char>(pages)};
  if (std::fseek(out, 28, SEEK_SET) == 0) (void)std::fwrite(count, 1, sizeof count, out);
  std::fclose(out);
}

}  // namespace

bool is_damage(const CoreError& error) {
  if (error.is<CoreError::Db>()) return damaged_code(error.get<CoreError::Db>()->error.code);
  if (error.is<CoreError::Migration>()) return damaged_code(error.get<CoreError::Migration>()->source.code);
  return false;
}

Result<void> check_tables(Connection& c, std::span<const std::string_view> tables) {
  for (const std::string_view table : tables) {
    auto stmt = c.prepare("PRAGMA quick_check(" + sql_name(table) + ")");
    if (!stmt) return db_failure(stmt.error());
    auto row = stmt->step();
    if (!row) return db_failure(row.error());
    if (*row && stmt->column_text(0) != "ok")
      return db_failure(SqliteError{SQLITE_CORRUPT, "database disk image is malformed: " + stmt->column_text(0)});
  }
  return {};
}

Result<std::pair<Database, MovedAside>> start_afresh(const std::filesystem::path& path,
                                                     std::span<const Module* const> modules, std::string_view stamp,
                                                     std::span<const SalvagedTable> tables) {
  MovedAside moved{path.string() + ".damaged-" + std::string(stamp), {}};
  // Never over an earlier damaged file: a second damage the same second gets a number.
  for (int n = 2; std::filesystem::exists(moved.file) || std::filesystem::exists(moved.file.string() + "-wal"); ++n)
    moved.file = path.string() + ".damaged-" + std::string(stamp) + "-" + std::to_string(n);
  const std::filesystem::path scratch = path.string() + ".salvage";
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(scratch.string() + suffix, ec);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string from = path.string() + suffix;
    if (!std::filesystem::exists(from)) continue;
    // The reading works on a copy: opening a WAL database, even to read, may write to it.
    std::filesystem::copy_file(from, scratch.string() + suffix, ec);
    if (std::rename(from.c_str(), (moved.file.string() + suffix).c_str()) != 0)
      return db_failure(SqliteError{SQLITE_CANTOPEN, "cannot move the damaged database aside: " +
                                                         std::error_code(errno, std::generic_category()).message()});
  }
  fit_header_to_length(scratch);
  auto db = Database::open(path, modules);
  if (!db) return cv::unexpected(db.error());
  {
    auto guard = lock_connection(*db);
    if (!guard) return cv::unexpected(guard.error());
    Connection& c = guard->connection();
    auto attach = c.prepare("ATTACH DATABASE ?1 AS damaged");
    auto attached = attach ? attach->bind(1, scratch.string()) : SqlResult<void>(cv::unexpected(attach.error()));
    if (attached) attached = attach->run();
    attach = SqlResult<Statement>(cv::unexpected(SqliteError{}));
    std::vector<std::string> lists;
    for (std::size_t i = 0; i < tables.size(); ++i)
      lists.push_back(attached ? take_rows(c, tables[i], "salvaged_" + std::to_string(i)) : std::string());
    if (attached) (void)c.execute_batch("DETACH DATABASE damaged");
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const std::string holding = "salvaged_" + std::to_string(i);
      moved.copied.push_back(put_rows(c, tables[i], holding, lists[i]));
      (void)c.execute_batch("DROP TABLE IF EXISTS temp." + holding);
    }
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(scratch.string() + suffix, ec);
  return std::pair<Database, MovedAside>(std::move(*db), std::move(moved));
}

Result<OpenedDatabase> open_or_start_afresh(const std::filesystem::path& path, std::span<const Module* const> modules,
                                            std::string_view stamp, std::span<const DamageCheck> checks) {
  std::optional<CoreError> failure;
  std::size_t failed = 0;
  {
    auto db = Database::open(path, modules);
    if (db) {
      Result<void> checked;
      {
        auto guard = lock_connection(*db);
        if (!guard) return cv::unexpected(guard.error());
        for (failed = 0; failed < checks.size(); ++failed) {
          checked = check_tables(guard->connection(), checks[failed].tables);
          if (!checked) break;
        }
      }
      if (checked) return OpenedDatabase{std::move(*db), std::nullopt, {}, 0};
      failure = std::move(checked).error();
    } else {
      failure = std::move(db).error();
    }
    // The damaged file's connection closes here, before the file moves.
  }
  if (!is_damage(*failure)) return cv::unexpected(std::move(*failure));
  const std::span<const SalvagedTable> salvaged = failed < checks.size() ? checks[failed].salvaged
                                                                         : std::span<const SalvagedTable>();
  auto afresh = start_afresh(path, modules, stamp, salvaged);
  if (!afresh) return cv::unexpected(std::move(afresh).error());
  return OpenedDatabase{std::move(afresh->first), std::move(afresh->second), failure->text(), failed};
}

}  // namespace cv::core
