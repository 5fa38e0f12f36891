// A text as the history's full-text index reads it. The index's tokenizer (trigrams, letter case
// folded, diacritics removed) sees a text as a run of folded characters, and a phrase of three
// characters or more matches exactly the texts whose run holds the phrase's run. Both sides are
// folded by the connection's own tokenizer, so a check never disagrees with the index.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "cv/core/sqlite.hpp"

namespace cv::clipboard::detail {

class TrigramFold {
 public:
  // None when the connection's FTS5 offers no trigram tokenizer.
  static std::optional<TrigramFold> open(core::Connection& c);

  TrigramFold(TrigramFold&& o) noexcept;
  TrigramFold& operator=(TrigramFold&&) = delete;
  TrigramFold(const TrigramFold&) = delete;
  TrigramFold& operator=(const TrigramFold&) = delete;
  ~TrigramFold();

  // The folded characters the index holds of `text`, UTF-8, into `out`: empty for a text of
  // fewer than three, which the index holds nothing of. False when the tokenizer fails. The
  // tokenizer reads the byte after the text, which must be a NUL as after SQLite's texts and
  // std::string's (the index's reading ends at a NUL too).
  bool fold(std::string_view text, std::string& out) const;

 private:
  TrigramFold(const fts5_tokenizer& api, Fts5Tokenizer* tokenizer) : api_(api), tokenizer_(tokenizer) {}
  fts5_tokenizer api_;
  Fts5Tokenizer* tokenizer_;
};

}  // namespace cv::clipboard::detail
