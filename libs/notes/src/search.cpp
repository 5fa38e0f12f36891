#include "cv/notes/search.hpp"

#include <fmt/format.h>

#include "cv/notes/store.hpp"
#include "rows.hpp"
#include "unicode.hpp"

namespace cv::notes {
namespace {

bool is_kept_mark(int c) { return c == '-' || c == '.' || c == '/' || c == ':' || c == '_'; }

}  // namespace

std::optional<std::string> fts_query(std::string_view text) {
  std::string expression;
  std::string token;
  bool token_has_alphanumeric = false;
  const auto finish_token = [&] {
    if (token_has_alphanumeric) {
      if (!expression.empty()) expression += ' ';
      expression += '"';
      expression += token;
      expression += "\"*";
    }
    token.clear();
    token_has_alphanumeric = false;
  };
  detail::CodePoints points(text);
  detail::CodePoint p{};
  while (points.next(p)) {
    if (detail::is_white_space(p.value)) {
      finish_token();
    } else if (detail::is_alphanumeric(p.value)) {
      token += p.bytes;
      token_has_alphanumeric = true;
    } else if (is_kept_mark(p.value)) {
      token += p.bytes;
    }
  }
  finish_token();
  if (expression.empty()) return std::nullopt;
  return expression;
}

std::string prefixed_columns(std::string_view columns) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = columns.find(", ", at);
    if (!out.empty()) out += ", ";
    out += "n.";
    out += columns.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (comma == std::string_view::npos) return out;
    at = comma + 2;
  }
}

namespace {

// At least this many matches and gathering the live notes' pins and times from the list's index
// once costs less than reading each match's row: about a tenth of a 50,000-note table.
constexpr int kManyMatches = 4000;

// Whether the expression matches at least kManyMatches notes, counted no further.
core::SqlResult<bool> matches_many(core::Connection& c, const std::string& expression) {
  static const std::string sql = fmt::format(
      "SELECT count(*) FROM (SELECT 1 FROM notes_fts WHERE notes_fts MATCH ?1 LIMIT {})", kManyMatches);
  auto stmt = c.prepare_cached(sql);
  if (!stmt) return cv::unexpected(stmt.error());
  if (auto bound = stmt->bind_all(expression); !bound) return cv::unexpected(bound.error());
  auto row = stmt->step();
  if (!row) return cv::unexpected(row.error());
  return *row && stmt->column_int64(0) >= kManyMatches;
}

// Few matches: each match's row is read for its pin and time.
const std::string& few_matches_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM notes_fts f JOIN notes n ON n.seq = f.rowid\n"
      "         WHERE notes_fts MATCH ?1 AND n.deleted_at IS NULL\n"
      "         ORDER BY n.pinned DESC, bm25(notes_fts, 3.0, 1.0), n.updated_at DESC LIMIT ?2",
      prefixed_columns(kNoteColumns));
  return sql;
}

// Many matches, the same ranking: the matches' scores and the live notes' pins and times (read
// from the list's index, no note read) are each gathered once and joined, the keys alone are
// ranked, and only the notes of the page are read whole.
const std::string& many_matches_sql() {
  static const std::string sql = fmt::format(
      "WITH found AS MATERIALIZED (\n"
      "           SELECT rowid AS seq, bm25(notes_fts, 3.0, 1.0) AS score FROM notes_fts WHERE notes_fts MATCH ?1),\n"
      "         live AS MATERIALIZED (\n"
      "           SELECT seq, pinned, updated_at FROM notes INDEXED BY notes_list WHERE deleted_at IS NULL),\n"
      "         page AS (\n"
      "           SELECT f.seq, l.pinned, f.score, l.updated_at FROM found f JOIN live l ON l.seq = f.seq\n"
      "           ORDER BY l.pinned DESC, f.score, l.updated_at DESC LIMIT ?2)\n"
      "         SELECT {} FROM page p JOIN notes n ON n.seq = p.seq\n"
      "         ORDER BY p.pinned DESC, p.score, p.updated_at DESC",
      prefixed_columns(kNoteColumns));
  return sql;
}

}  // namespace

NotesResult<std::vector<records::Note>> search_notes(core::Connection& c, std::string_view query, std::uint32_t limit) {
  const auto expression = fts_query(query);
  if (!expression) return list_notes(c, limit);
  auto many = matches_many(c, *expression);
  if (!many) return db_failure(many.error());
  auto stmt = c.prepare_cached(*many ? many_matches_sql() : few_matches_sql());
  if (!stmt) return db_failure(stmt.error());
  if (auto bound = stmt->bind_all(*expression, limit); !bound) return db_failure(bound.error());
  return detail::collect_notes(*stmt);
}

}  // namespace cv::notes
