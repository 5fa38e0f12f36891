// The notes' relevance (FTS5's bm25 with the title weighing 3 and the body 1), computed from
// parts the full-text index gives per row and the rows' token counts read in bulk: the same
// score, to the last bit, without a look-up of each match's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cv/core/sqlite.hpp"
#include "cv/notes/error.hpp"

namespace cv::notes::detail {

struct ScoredMatch {
  double score;
  std::int64_t seq;
};

// Every note the expression matches (tombstones too), in the order of its key, with its score.
NotesResult<std::vector<ScoredMatch>> scored_matches(core::Connection& c, const std::string& expression);

}  // namespace cv::notes::detail
