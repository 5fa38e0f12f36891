// Bounding what the account keeps: now and then a snapshot of the whole notes
// table with the cursors it covers, after which covered log objects and
// superseded snapshots older than the age limit go; and pictures no note
// refers to any more, after the same age. Both run at the end of every sync
// run, each behind its own time gate.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "cv/core/clock.hpp"
#include "cv/core/db.hpp"
#include "cv/sync/context.hpp"
#include "cv/sync/error.hpp"

namespace cv::sync {

// Picture id to its listed upload time, in ascending order of the id.
using PictureMap = std::map<std::string, std::int64_t>;

// The picture prefix in one listing; keys that are not picture keys skipped.
Result<PictureMap> list_blobs(const EngineContext& context);

// True when a snapshot was written.
Result<Outcome<bool>> compact_log(const EngineContext& context, const core::Database& db, core::HybridClock& clock);

// Deletes stored pictures no note refers to (deleted notes count) once they
// are older than the age limit; local files are the notes library's.
Result<Outcome<std::monostate>> collect_picture_garbage(const EngineContext& context, const core::Database& db);

}  // namespace cv::sync
