#include <sqlite3.h>

#include <fmt/format.h>

#include "cv/clipboard/store.hpp"
#include "internal.hpp"
#include "trigram_fold.hpp"

namespace cv::clipboard {

namespace {

using core::Statement;

const std::string& list_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM clip_entries WHERE (?1 IS NULL OR kind = ?1)\n"
      "         ORDER BY pinned DESC, last_copied_at DESC LIMIT ?2",
      CLIP_ENTRY_COLUMNS);
  return sql;
}

// Every match, then the page of them in recency order: for a query the index holds many matches
// of, most of them old.
const std::string& full_text_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM clip_entries INDEXED BY clip_recent\n"
      "             WHERE id IN (SELECT rowid FROM clip_fts WHERE clip_fts MATCH ?1) AND (?2 IS NULL OR kind = ?2)\n"
      "             ORDER BY pinned DESC, last_copied_at DESC LIMIT ?3",
      CLIP_ENTRY_COLUMNS);
  return sql;
}

// Each match's row, then the page of them sorted: for a query the index holds few matches of,
// which the walk of the recency index above would look for through all of it.
const std::string& few_matches_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM (SELECT rowid AS found FROM clip_fts WHERE clip_fts MATCH ?1) CROSS JOIN clip_entries\n"
      "             ON id = found WHERE (?2 IS NULL OR kind = ?2)\n"
      "             ORDER BY pinned DESC, last_copied_at DESC LIMIT ?3",
      CLIP_ENTRY_COLUMNS);
  return sql;
}

// Whether the index holds fewer matches than `n`, counted no further.
const char* const kFewerMatchesSql = "SELECT count(*) FROM (SELECT 1 FROM clip_fts WHERE clip_fts MATCH ?1 LIMIT ?2)";

// The history in the order it is shown, each row with its whole content after the entry's
// columns: read only as far as the page fills.
const std::string& recent_walk_sql() {
  static const std::string sql = fmt::format(
      "SELECT {}, content FROM clip_entries INDEXED BY clip_recent\n"
      "             ORDER BY pinned DESC, last_copied_at DESC",
      CLIP_ENTRY_COLUMNS);
  return sql;
}
constexpr int kWalkContentColumn = 13;

// How far the walk reads before it hands over to the index: about 10 ms. A history kept to the
// newest 1,000 entries and its pins is read whole well within it.
constexpr std::int64_t kWalkRows = 4000;
constexpr std::size_t kWalkBytes = std::size_t{4} << 20;

// The 500 most recently copied entries, as the newest 500 pinned ones and the newest 500 others
// merged: the index holds the two apart, so ordering the history by time alone would sort all of
// it, where each part can be read from the index in order.
const std::string& pattern_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM clip_entries\n"
      "             WHERE id IN (SELECT id FROM (\n"
      "                 SELECT id, last_copied_at FROM (SELECT id, last_copied_at FROM clip_entries WHERE pinned > 0\n"
      "                     ORDER BY last_copied_at DESC LIMIT 500)\n"
      "                 UNION ALL\n"
      "                 SELECT id, last_copied_at FROM (SELECT id, last_copied_at FROM clip_entries WHERE pinned = 0\n"
      "                     ORDER BY last_copied_at DESC LIMIT 500))\n"
      "               ORDER BY last_copied_at DESC LIMIT 500)\n"
      "             AND content LIKE ?1 ESCAPE '\\' AND (?2 IS NULL OR kind = ?2)\n"
      "             ORDER BY pinned DESC, last_copied_at DESC LIMIT ?3",
      CLIP_ENTRY_COLUMNS);
  return sql;
}

// The whole query as one FTS5 phrase, so none of its characters is syntax.
std::string phrase(std::string_view query) {
  std::string out = "\"";
  for (char ch : query) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

// A LIKE pattern matching the query anywhere, its "%" and "_" literal.
std::string pattern(std::string_view query) {
  std::string out = "%";
  for (char ch : query) {
    if (ch == '\\' || ch == '%' || ch == '_') out += '\\';
    out += ch;
  }
  out += '%';
  return out;
}

StoreResult<std::vector<records::ClipEntry>> run_search(core::Connection& c, const std::string& sql,
                                                        const std::string& match, std::optional<std::string_view> kind,
                                                        std::uint32_t limit) {
  auto stmt = c.prepare_cached(sql);
  if (!stmt) return detail::db_failure(stmt.error());
  if (auto r = stmt->bind_all(match, kind, limit); !r) return detail::db_failure(r.error());
  return detail::read_entries(*stmt);
}

core::SqlResult<bool> fewer_matches_than(core::Connection& c, const std::string& match, std::int64_t n) {
  auto stmt = c.prepare_cached(kFewerMatchesSql);
  if (!stmt) return cv::unexpected(stmt.error());
  if (auto r = stmt->bind_all(match, n); !r) return cv::unexpected(r.error());
  auto row = stmt->step();
  if (!row) return cv::unexpected(row.error());
  const bool fewer = *row && stmt->column_int64(0) < n;
  stmt->reset();
  return fewer;
}

// The page read from the newest entry on, each kept when the index would match it (the query's
// folded characters within its content's), until the page is full or the history ends; none when
// the walk went as far as it may first.
StoreResult<std::optional<std::vector<records::ClipEntry>>> walk_recent(core::Connection& c,
                                                                        const detail::TrigramFold& fold,
                                                                        std::string_view wanted,
                                                                        std::optional<std::string_view> kind,
                                                                        std::uint32_t limit) {
  auto stmt = c.prepare_cached(recent_walk_sql());
  if (!stmt) return detail::db_failure(stmt.error());
  std::vector<records::ClipEntry> page;
  std::string folded;
  std::int64_t rows = 0;
  std::size_t bytes = 0;
  while (page.size() < limit) {
    if (rows == kWalkRows || bytes >= kWalkBytes) return std::nullopt;
    auto row = stmt->step();
    if (!row) return detail::db_failure(row.error());
    if (!*row) break;
    ++rows;
    if (kind && stmt->column_text_view(1) != *kind) continue;
    const std::string_view content = stmt->column_text_view(kWalkContentColumn);  // NUL-terminated
    if (content.data() == nullptr) continue;                                      // a NULL matches nothing
    bytes += content.size();
    if (!fold.fold(content, folded)) return std::nullopt;
    if (folded.find(wanted) == std::string::npos) continue;
    auto entry = read_clip_entry(*stmt);
    if (!entry) return detail::db_failure(entry.error());
    page.push_back(std::move(*entry));
  }
  stmt->reset();
  return page;
}

// A full-text search whose cost follows the page: a query the index holds fewer matches of than
// the page takes them all from it; any other is looked for in the newest entries first, which
// fill the page unless the matches are mostly old, when the index is asked after all. Each way
// gives the page the index would.
StoreResult<std::vector<records::ClipEntry>> full_text_search(core::Connection& c, std::string_view query,
                                                              std::optional<std::string_view> kind,
                                                              std::uint32_t limit) {
  const std::string match = phrase(query);
  auto few = fewer_matches_than(c, match, limit);
  if (!few) return detail::db_failure(few.error());
  if (*few) return run_search(c, few_matches_sql(), match, kind, limit);
  const auto fold = detail::TrigramFold::open(c);
  std::string wanted;
  // A NUL ends the index's reading of a query, not the phrase's.
  if (fold && query.find('\0') == std::string_view::npos && fold->fold(std::string(query), wanted) && !wanted.empty()) {
    auto page = walk_recent(c, *fold, wanted, kind, limit);
    if (!page) return cv::unexpected(page.error());
    if (*page) return std::move(**page);
  }
  auto some = fewer_matches_than(c, match, kWalkRows);
  if (!some) return detail::db_failure(some.error());
  return run_search(c, *some ? few_matches_sql() : full_text_sql(), match, kind, limit);
}

std::string_view condition_sql(DeleteCondition condition) {
  switch (condition) {
    case DeleteCondition::Id: return "id = ?1";
    case DeleteCondition::Unpinned: return "pinned = 0";
    case DeleteCondition::All: return "1 = 1";
    case DeleteCondition::UnpinnedOlderThan: return "pinned = 0 AND last_copied_at < ?1";
    case DeleteCondition::UnpinnedBeyondNewest:
      return "pinned = 0 AND id NOT IN (SELECT id FROM clip_entries WHERE pinned = 0 ORDER BY last_copied_at DESC LIMIT ?1)";
  }
  return "0 = 1";
}

bool has_value(DeleteCondition condition) {
  return condition != DeleteCondition::Unpinned && condition != DeleteCondition::All;
}

// Splits on line feeds, dropping a carriage return before one; a final line
// feed ends the last path rather than starting an empty one.
std::vector<std::string> lines(std::string_view content) {
  std::vector<std::string> out;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.emplace_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

StoreResult<std::vector<records::ClipEntry>> ClipStore::list(core::Connection& c, std::optional<std::string_view> kind,
                                                             std::uint32_t limit) {
  auto stmt = c.prepare_cached(list_sql());
  if (!stmt) return detail::db_failure(stmt.error());
  if (auto r = stmt->bind_all(kind, limit); !r) return detail::db_failure(r.error());
  return detail::read_entries(*stmt);
}

StoreResult<std::vector<records::ClipEntry>> ClipStore::search(core::Connection& c, std::string_view query,
                                                               std::optional<std::string_view> kind,
                                                               std::uint32_t limit) {
  const std::string_view trimmed = detail::trim_blanks(query);
  if (trimmed.empty()) return list(c, kind, limit);
  if (detail::count_chars(trimmed) > 2) return full_text_search(c, trimmed, kind, limit);
  return run_search(c, pattern_sql(), pattern(trimmed), kind, limit);
}

StoreResult<records::ClipEntry> ClipStore::set_pinned(core::Connection& c, std::int64_t id, bool pinned) {
  auto stmt = c.prepare("UPDATE clip_entries SET pinned = ?2 WHERE id = ?1");
  if (!stmt) return detail::db_failure(stmt.error());
  if (auto r = stmt->bind_all(id, pinned ? 1 : 0); !r) return detail::db_failure(r.error());
  if (auto r = stmt->run(); !r) return detail::db_failure(r.error());
  if (c.changes() == 0) return detail::not_found(id);
  return get(c, id);
}

StoreResult<void> ClipStore::touch(core::Connection& c, std::int64_t id, std::int64_t now) {
  auto stmt = c.prepare("UPDATE clip_entries SET last_copied_at = ?2 WHERE id = ?1");
  if (!stmt) return detail::db_failure(stmt.error());
  if (auto r = stmt->bind_all(id, now); !r) return detail::db_failure(r.error());
  if (auto r = stmt->run(); !r) return detail::db_failure(r.error());
  if (c.changes() == 0) return detail::not_found(id);
  return {};
}

StoreResult<std::uint64_t> ClipStore::delete_where(core::Connection& c, const std::filesystem::path& images_dir,
                                                   DeleteCondition condition, std::int64_t value) {
  const std::string_view where = condition_sql(condition);
  auto bind = [&](Statement& stmt) { return has_value(condition) ? stmt.bind(1, value) : core::SqlResult<void>(); };

  std::vector<std::string> names;
  {
    auto select = c.prepare(fmt::format("SELECT blob FROM clip_entries WHERE blob IS NOT NULL AND ({})", where));
    if (!select) return detail::db_failure(select.error());
    if (auto r = bind(*select); !r) return detail::db_failure(r.error());
    while (true) {
      auto row = select->step();
      if (!row) return detail::db_failure(row.error());
      if (!*row) break;
      names.push_back(select->column_text(0));
    }
  }
  auto remove = c.prepare(fmt::format("DELETE FROM clip_entries WHERE {}", where));
  if (!remove) return detail::db_failure(remove.error());
  if (auto r = bind(*remove); !r) return detail::db_failure(r.error());
  {
    const detail::OverwriteDeleted overwrite(c);
    if (!overwrite) return detail::db_failure(c.last_error());
    if (auto r = remove->run(); !r) return detail::db_failure(r.error());
  }
  const auto deleted = static_cast<std::uint64_t>(c.changes());
  // A stored name is never trusted to stay inside the folder.
  for (const auto& name : names)
    if (detail::is_plain_file_name(name)) detail::remove_file(images_dir / name);
  return deleted;
}

StoreResult<void> ClipStore::delete_entry(core::Connection& c, const std::filesystem::path& images_dir,
                                          std::int64_t id) {
  auto deleted = delete_where(c, images_dir, DeleteCondition::Id, id);
  if (!deleted) return cv::unexpected(deleted.error());
  detail::checkpoint_deleted(c);
  return {};
}

StoreResult<std::uint64_t> ClipStore::clear(core::Connection& c, const std::filesystem::path& images_dir,
                                            bool keep_pinned) {
  auto deleted = delete_where(c, images_dir, keep_pinned ? DeleteCondition::Unpinned : DeleteCondition::All);
  if (!deleted || *deleted == 0) return deleted;
  // The full-text index keeps a deleted entry's pieces in its older segments behind a delete
  // marker; merged into one, they go. After a clear the index is small.
  {
    const detail::OverwriteDeleted overwrite(c);
    if (auto merged = c.execute_batch("INSERT INTO clip_fts (clip_fts) VALUES ('optimize')"); !merged)
      return detail::db_failure(merged.error());
  }
  detail::checkpoint_deleted(c);
  return deleted;
}

StoreResult<PasteContent> ClipStore::paste_content(core::Connection& c, const std::filesystem::path& images_dir,
                                                   std::int64_t id) {
  auto stmt = c.prepare("SELECT kind, content, blob, mime FROM clip_entries WHERE id = ?1");
  if (!stmt) return detail::db_failure(stmt.error());
  if (auto r = stmt->bind(1, id); !r) return detail::db_failure(r.error());
  auto row = stmt->step();
  if (!row) return detail::db_failure(row.error());
  if (!*row) return detail::not_found(id);
  using Type = Statement::Type;
  const auto text_or_null = [&](int i) { return stmt->column_type(i) == Type::Text || stmt->column_is_null(i); };
  if (stmt->column_type(0) != Type::Text || stmt->column_type(1) != Type::Text || !text_or_null(2) || !text_or_null(3))
    return detail::db_failure(core::sqlite_error_for_code(SQLITE_MISMATCH));
  const std::string kind = stmt->column_text(0);
  std::string content = stmt->column_text(1);
  if (kind == "image" && !stmt->column_is_null(2)) {
    const std::string blob = stmt->column_text(2);
    // A name that would lead out of the folder is no picture of ours.
    if (!detail::is_plain_file_name(blob)) return PasteContent{PasteContent::Text{std::move(content)}};
    std::string mime = stmt->column_is_null(3) ? std::string("image/png") : stmt->column_text(3);
    return PasteContent{PasteContent::Image{images_dir / blob, std::move(mime)}};
  }
  if (kind == "files") return PasteContent{PasteContent::Files{lines(content)}};
  return PasteContent{PasteContent::Text{std::move(content)}};
}

}  // namespace cv::clipboard
