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

NotesResult<std::vector<records::Note>> search_notes(core::Connection& c, std::string_view query, std::uint32_t limit) {
  const auto expression = fts_query(query);
  if (!expression) return list_notes(c, limit);
  static const std::string sql = fmt::format(
      "SELECT {} FROM notes_fts f JOIN notes n ON n.seq = f.rowid\n"
      "         WHERE notes_fts MATCH ?1 AND n.deleted_at IS NULL\n"
      "         ORDER BY n.pinned DESC, bm25(notes_fts, 3.0, 1.0), n.updated_at DESC LIMIT ?2",
      prefixed_columns(kNoteColumns));
  auto stmt = c.prepare_cached(sql);
  if (!stmt) return db_failure(stmt.error());
  if (auto bound = stmt->bind_all(*expression, limit); !bound) return db_failure(bound.error());
  return detail::collect_notes(*stmt);
}

}  // namespace cv::notes
