// One sync run: brings the notes table and the pictures folder in step with
// the account. It applies the newest snapshot and every log batch after the
// cursors, moves pictures both ways, uploads the dirty notes as one sealed
// batch, records this device, compacts the log and collects unused pictures.
// The database lock is taken for each unit of work and never held across a
// store call.
#pragma once

#include "cv/core/clock.hpp"
#include "cv/core/db.hpp"
#include "cv/records/sync.hpp"
#include "cv/sync/context.hpp"
#include "cv/sync/error.hpp"

namespace cv::sync {

using records::SyncReport;

// A report, Superseded when the configuration moved under the run (nothing
// was written after that), or the failure that ended it. Applied snapshots and
// batches stay applied with their cursors whatever the end.
Result<Outcome<SyncReport>> run_sync(const EngineContext& context, const core::Database& db, core::HybridClock& clock);

}  // namespace cv::sync
