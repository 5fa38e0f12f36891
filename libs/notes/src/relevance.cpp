#include "relevance.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>

namespace cv::notes::detail {

namespace {

// The columns of notes_fts: title, then body; their weights in the score.
constexpr int kColumns = 2;
constexpr double kWeights[kColumns] = {3.0, 1.0};

// What bm25 works out once a query (the table's row count and average row length, each phrase's
// inverse document frequency, as the index's function does) and what it counts per row (each
// phrase's weighted instances): the function below fills it in as the matches are stepped.
struct Collected {
  bool began = false;
  std::int64_t rows = 0;
  double avgdl = 0;
  std::vector<double> idf;
  std::vector<std::int64_t> seqs;
  std::vector<double> freqs;  // idf.size() of them per match
};

constexpr const char* kCollected = "cv_notes_relevance";

int count_hit(const Fts5ExtensionApi*, Fts5Context*, void* hits) {
  ++*static_cast<sqlite3_int64*>(hits);
  return SQLITE_OK;
}

int begin_query(const Fts5ExtensionApi* api, Fts5Context* fts, Collected& out) {
  const int phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  out.rows = rows;
  out.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  for (int i = 0; i < phrases; ++i) {
    sqlite3_int64 hits = 0;
    if ((rc = api->xQueryPhrase(fts, i, &hits, count_hit)) != SQLITE_OK) return rc;
    // The same expression, in the same order, as the index's bm25.
    double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    out.idf.push_back(idf);
  }
  out.began = true;
  return SQLITE_OK;
}

// cv_notes_relevance(notes_fts, collected): adds the row's key and its weighted count of each
// phrase to what `collected` (a pointer bound by the caller) holds; answers nothing.
void collect_relevance(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* out, int count,
                       sqlite3_value** values) {
  auto* collected = count == 1 ? static_cast<Collected*>(sqlite3_value_pointer(values[0], kCollected)) : nullptr;
  if (collected == nullptr) {
    sqlite3_result_error(out, "cv_notes_relevance: no collection bound", -1);
    return;
  }
  int rc = collected->began ? SQLITE_OK : begin_query(api, fts, *collected);
  const std::size_t at = collected->freqs.size();
  collected->freqs.resize(at + collected->idf.size(), 0.0);
  int instances = 0;
  if (rc == SQLITE_OK) rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK && phrase >= 0 && static_cast<std::size_t>(phrase) < collected->idf.size())
      collected->freqs[at + static_cast<std::size_t>(phrase)] += column < kColumns ? kWeights[column] : 1.0;
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(out, rc);
    return;
  }
  collected->seqs.push_back(api->xRowid(fts));
  sqlite3_result_null(out);
}

constexpr const char* kRegistered = "cv_notes_relevance";

// The function is the connection's from the first search on.
core::SqlResult<void> register_relevance(core::Connection& c) {
  if (sqlite3_get_clientdata(c.raw(), kRegistered) != nullptr) return {};
  fts5_api* fts = nullptr;
  {
    // Not from the cache: the statement would keep the address of `fts` bound.
    auto stmt = c.prepare("SELECT fts5(?1)");
    if (!stmt) return cv::unexpected(stmt.error());
    if (int rc = sqlite3_bind_pointer(stmt->raw(), 1, static_cast<void*>(&fts), "fts5_api_ptr", nullptr);
        rc != SQLITE_OK)
      return cv::unexpected(core::sqlite_error_for_code(rc));
    if (auto row = stmt->step(); !row) return cv::unexpected(row.error());
  }
  if (fts == nullptr) return cv::unexpected(core::sqlite_error_for_code(SQLITE_ERROR));
  if (int rc = fts->xCreateFunction(fts, kRegistered, nullptr, collect_relevance, nullptr); rc != SQLITE_OK)
    return cv::unexpected(core::sqlite_error_for_code(rc));
  static char marker;
  sqlite3_set_clientdata(c.raw(), kRegistered, &marker, nullptr);
  return {};
}

// A row's token count from its record of the index's sizes: one varint per column.
bool decode_sizes(std::span<const std::uint8_t> blob, int& total) {
  total = 0;
  std::size_t at = 0;
  for (int column = 0; column < kColumns; ++column) {
    std::uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
      if (at >= blob.size() || shift > 28) return false;
      const std::uint8_t byte = blob[at++];
      value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) break;
    }
    total += static_cast<int>(value);
  }
  return at == blob.size();
}

}  // namespace

NotesResult<std::vector<ScoredMatch>> scored_matches(core::Connection& c, const std::string& expression) {
  if (auto registered = register_relevance(c); !registered) return db_failure(registered.error());
  Collected collected;
  {
    auto stmt = c.prepare_cached("SELECT cv_notes_relevance(notes_fts, ?2) FROM notes_fts WHERE notes_fts MATCH ?1");
    if (!stmt) return db_failure(stmt.error());
    if (auto bound = stmt->bind(1, expression); !bound) return db_failure(bound.error());
    if (int rc = sqlite3_bind_pointer(stmt->raw(), 2, &collected, kCollected, nullptr); rc != SQLITE_OK)
      return db_failure(core::sqlite_error_for_code(rc));
    for (;;) {
      auto row = stmt->step();
      if (!row) return db_failure(row.error());
      if (!*row) break;
    }
  }
  std::vector<ScoredMatch> matches;
  const std::size_t count = collected.seqs.size();
  if (count == 0) return matches;
  const std::size_t phrases = collected.idf.size();
  // The index answers in the order of its keys, which the pass over the sizes below follows.
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  if (!std::is_sorted(collected.seqs.begin(), collected.seqs.end()))
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return collected.seqs[a] < collected.seqs[b]; });
  const auto corrupt = [] { return db_failure(core::sqlite_error_for_code(SQLITE_CORRUPT)); };
  matches.reserve(count);
  const auto score = [&](std::size_t i, int tokens) {
    // bm25 as the index computes it, in the same order of operations.
    const double k1 = 1.2;
    const double b = 0.75;
    const double D = static_cast<double>(tokens);
    double sum = 0.0;
    for (std::size_t p = 0; p < phrases; ++p) {
      const double freq = collected.freqs[i * phrases + p];
      sum += collected.idf[p] * ((freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * D / collected.avgdl)));
    }
    matches.push_back({-1.0 * sum, collected.seqs[i]});
  };
  // Many matches of the table: its sizes read in one pass in key order cost less than a look-up
  // of each.
  if (static_cast<std::int64_t>(count) * 8 > collected.rows) {
    auto sizes = c.prepare_cached("SELECT id, sz FROM notes_fts_docsize ORDER BY id");
    if (!sizes) return db_failure(sizes.error());
    sqlite3_stmt* raw = sizes->raw();
    for (std::size_t at = 0; at < count;) {
      const int rc = sqlite3_step(raw);
      if (rc == SQLITE_DONE) return corrupt();  // a match without its sizes
      if (rc != SQLITE_ROW) return db_failure(c.last_error());
      const std::int64_t id = sqlite3_column_int64(raw, 0);
      const std::int64_t wanted = collected.seqs[order[at]];
      if (id < wanted) continue;
      if (id > wanted) return corrupt();
      const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(raw, 1));
      int tokens = 0;
      if (!decode_sizes({blob, static_cast<std::size_t>(sqlite3_column_bytes(raw, 1))}, tokens)) return corrupt();
      score(order[at++], tokens);
    }
    return matches;
  }
  auto size = c.prepare_cached("SELECT sz FROM notes_fts_docsize WHERE id = ?1");
  if (!size) return db_failure(size.error());
  for (const std::size_t i : order) {
    size->reset();
    if (auto bound = size->bind(1, collected.seqs[i]); !bound) return db_failure(bound.error());
    auto found = size->step();
    if (!found) return db_failure(found.error());
    int tokens = 0;
    if (!*found || !decode_sizes(size->column_blob(0), tokens)) return corrupt();
    score(i, tokens);
  }
  return matches;
}

}  // namespace cv::notes::detail
