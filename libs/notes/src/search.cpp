#include "cv/notes/search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "cv/notes/store.hpp"
#include "relevance.hpp"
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

using Match = detail::ScoredMatch;

// A live note read whole by its key; none for a tombstone.
NotesResult<std::optional<Note>> read_live_note(core::Connection& c, std::int64_t seq) {
  static const std::string sql = fmt::format("SELECT {}, deleted_at IS NULL FROM notes WHERE seq = ?1", kNoteColumns);
  auto stmt = c.prepare_cached(sql);
  if (!stmt) return db_failure(stmt.error());
  if (auto bound = stmt->bind(1, seq); !bound) return db_failure(bound.error());
  auto row = stmt->step();
  if (!row) return db_failure(row.error());
  // An index entry whose note went has nothing to show either.
  if (!*row || stmt->column_int64(8) == 0) return std::optional<Note>();
  auto note = note_row(*stmt);
  if (!note) return cv::unexpected(note.error());
  return std::optional<Note>(std::move(*note));
}

// Entries of the list's index stepped over for the cost of one note's time read by its key: the
// key's look-up reads the page that holds the note's whole row, while the index holds many
// entries to a page.
constexpr std::size_t kIndexEntriesPerRowRead = 16;

// The `count` newest live notes of `run`, newest first. The list's index holds the live notes
// newest first (the pinned before them, none of which is in the run): walked from its start it
// meets the run's notes in their order, and stops at the `count`th. A run of old notes is met
// late, so the walk goes only as far as reading the run's rows would cost; the notes it has
// not met by then are older than those it found and have their times read by their keys.
NotesResult<std::vector<Match>> newest_live(core::Connection& c, std::span<const Match> run, std::size_t count) {
  std::unordered_map<std::int64_t, std::size_t> place;
  place.reserve(run.size());
  for (std::size_t i = 0; i < run.size(); ++i) place.emplace(run[i].seq, i);
  std::vector<Match> newest;
  std::vector<bool> met(run.size(), false);
  {
    auto walk = c.prepare_cached(
        "SELECT seq FROM notes INDEXED BY notes_list WHERE deleted_at IS NULL ORDER BY pinned DESC, updated_at DESC");
    if (!walk) return db_failure(walk.error());
    const std::size_t budget = run.size() * kIndexEntriesPerRowRead;
    bool ended = false;
    for (std::size_t stepped = 0; newest.size() < count && stepped < budget; ++stepped) {
      auto row = walk->step();
      if (!row) {
        walk->reset();
        return db_failure(row.error());
      }
      if (!*row) {
        ended = true;
        break;
      }
      if (const auto found = place.find(walk->column_int64(0)); found != place.end()) {
        newest.push_back(run[found->second]);
        met[found->second] = true;
      }
    }
    walk->reset();
    // Every live note was met: those of the run not found are tombstones.
    if (newest.size() == count || ended) return newest;
  }
  auto stmt = c.prepare_cached("SELECT updated_at FROM notes WHERE seq = ?1 AND deleted_at IS NULL");
  if (!stmt) return db_failure(stmt.error());
  std::vector<std::pair<std::int64_t, Match>> live;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (met[i]) continue;
    stmt->reset();
    if (auto bound = stmt->bind(1, run[i].seq); !bound) return db_failure(bound.error());
    auto row = stmt->step();
    if (!row) return db_failure(row.error());
    if (*row) live.emplace_back(stmt->column_int64(0), run[i]);
  }
  stmt->reset();
  const auto newer = [](const auto& a, const auto& b) { return a.first > b.first; };
  const std::size_t kept = std::min(count - newest.size(), live.size());
  std::partial_sort(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(kept), live.end(), newer);
  for (std::size_t i = 0; i < kept; ++i) newest.push_back(live[i].second);
  return newest;
}

// A note ranked: the keys that order it, then the note once read.
struct Ranked {
  std::int64_t pinned;
  double score;
  std::int64_t updated_at;
  std::int64_t seq;
  Note note;
};

// Pinned first, then the smaller score (the better match), then the newest.
bool ranks_before(const Ranked& a, const Ranked& b) {
  if (a.pinned != b.pinned) return a.pinned > b.pinned;
  if (a.score != b.score) return a.score < b.score;
  return a.updated_at > b.updated_at;
}

}  // namespace

// Only what can reach the page is read. The scores of all matches come from the index alone;
// the live pinned notes, which come before any other, are few and read from the list's index;
// the others are read in the order of their scores, and the walk stops once the page is full
// and no note left can tie with its last one.
NotesResult<std::vector<Note>> search_notes(core::Connection& c, std::string_view query, std::uint32_t limit) {
  const auto expression = fts_query(query);
  if (!expression) return list_notes(c, limit);
  // One read of the database: the matches and the notes read after them agree.
  return detail::in_write_unit(c, [&]() -> NotesResult<std::vector<Note>> {
    auto matches = detail::scored_matches(c, *expression);
    if (!matches) return cv::unexpected(matches.error());

    std::unordered_set<std::int64_t> pinned_seqs;
    {
      auto stmt =
          c.prepare_cached("SELECT seq FROM notes INDEXED BY notes_list WHERE deleted_at IS NULL AND pinned > 0");
      if (!stmt) return db_failure(stmt.error());
      for (;;) {
        auto row = stmt->step();
        if (!row) return db_failure(row.error());
        if (!*row) break;
        pinned_seqs.insert(stmt->column_int64(0));
      }
    }

    std::vector<Ranked> page;
    std::vector<Match> others;
    others.reserve(matches->size());
    for (const Match& m : *matches) {
      if (!pinned_seqs.contains(m.seq)) {
        others.push_back(m);
        continue;
      }
      auto read = read_live_note(c, m.seq);
      if (!read) return cv::unexpected(read.error());
      if (!*read) continue;
      const auto pinned = static_cast<std::int64_t>((*read)->pinned);
      const auto updated = (*read)->updated_at;
      page.push_back({pinned, m.score, updated, m.seq, std::move(**read)});
    }
    std::sort(page.begin(), page.end(), ranks_before);
    if (page.size() >= limit) {
      page.resize(limit);
    } else {
      std::sort(others.begin(), others.end(), [](const Match& a, const Match& b) { return a.score < b.score; });
      const std::size_t pinned_count = page.size();
      for (std::size_t at = 0; at < others.size() && page.size() < limit;) {
        std::size_t run_end = at;
        while (run_end < others.size() && others[run_end].score == others[at].score) ++run_end;
        // Notes of equal scores go newest first: a run longer than the page still wants has the
        // times of its notes read first, and only the newest of them whole.
        const bool cut = run_end - at > limit - page.size();
        if (cut) {
          auto newest = newest_live(c, std::span(others).subspan(at, run_end - at), limit - page.size());
          if (!newest) return cv::unexpected(newest.error());
          std::copy(newest->begin(), newest->end(), others.begin() + static_cast<std::ptrdiff_t>(at));
          run_end = at + newest->size();
        }
        for (; at < run_end; ++at) {
          auto read = read_live_note(c, others[at].seq);
          if (!read) return cv::unexpected(read.error());
          if (!*read) continue;
          const auto updated = (*read)->updated_at;
          page.push_back({0, others[at].score, updated, others[at].seq, std::move(**read)});
        }
        if (cut) break;  // the rest of the run is older than the page's last
      }
      std::sort(page.begin() + static_cast<std::ptrdiff_t>(pinned_count), page.end(), ranks_before);
      if (page.size() > limit) page.resize(limit);
    }
    std::vector<Note> notes;
    notes.reserve(page.size());
    for (auto& r : page) notes.push_back(std::move(r.note));
    return notes;
  });
}

}  // namespace cv::notes
