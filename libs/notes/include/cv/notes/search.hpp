// Full-text search over the notes' titles and bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/core/sqlite.hpp"
#include "cv/notes/error.hpp"
#include "cv/records/notes.hpp"

namespace cv::notes {

// What the user typed as an FTS5 match expression: every word (split at white
// space) cleaned to its letters, digits and the marks - . / : _, each written
// as a quoted prefix phrase, all required. The cleaned words can hold neither
// quotes nor operators, so the expression is always valid. None when no word
// with a letter or digit is left.
std::optional<std::string> fts_query(std::string_view text);

// The column list with every column prefixed "n.".
std::string prefixed_columns(std::string_view columns);

// Live notes matching the query: pinned first, then by relevance (a title
// weighs three times the body), then the newest update. A query with no
// usable word lists the notes as list_notes does.
NotesResult<std::vector<records::Note>> search_notes(core::Connection& c, std::string_view query, std::uint32_t limit);

}  // namespace cv::notes
