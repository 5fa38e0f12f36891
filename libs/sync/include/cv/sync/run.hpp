// One sync run: brings the notes table and the pictures folder in step with
// the account. It applies the newest snapshot and every log batch after the
// cursors, moves pictures both ways, uploads the dirty notes as one sealed
// batch, records this device, compacts the log and collects unused pictures.
// The database lock is taken for each unit of work and never held across a
// store call.
#pragma once

#include <string>
#include <vector>

#include "cv/core/clock.hpp"
#include "cv/core/db.hpp"
#include "cv/records/sync.hpp"
#include "cv/sync/context.hpp"
#include "cv/sync/error.hpp"

namespace cv::sync {

using records::SyncReport;

// A device's log the run could not bring up to date: the batch after its
// cursor was not listed, not given, or the listing ended below the number its
// record names. Its cursor stayed; the next run asks again.
struct WaitingLog {
  std::string device_id;
  // From its record; its id when the record is not there.
  std::string device_name;
  // The batch the log waits for.
  std::string next_key;
  friend bool operator==(const WaitingLog&, const WaitingLog&) = default;
};

// What a run did, and the logs that wait. While one waits the run neither
// compacts nor stores the store's revision, so the next run looks again.
struct RunResult {
  SyncReport report;
  std::vector<WaitingLog> waiting;
};

// A result, Superseded when the configuration moved under the run (nothing
// was written after that), or the failure that ended it. Applied snapshots and
// batches stay applied with their cursors whatever the end, and `done`, when
// given, says what the run did up to its end: a run that failed after it
// applied versions has news for the pages all the same.
Result<Outcome<RunResult>> run_sync(const EngineContext& context, const core::Database& db, core::HybridClock& clock,
                                    SyncReport* done = nullptr);

// What the status says of the waiting logs: one sentence per device, naming it and the batch.
std::string waiting_text(const std::vector<WaitingLog>& waiting);

}  // namespace cv::sync
