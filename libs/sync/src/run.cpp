#include "cv/sync/run.hpp"

#include <algorithm>
#include <vector>

#include "cv/log.hpp"
#include "cv/notes/merge.hpp"
#include "cv/notes/pictures.hpp"
#include "cv/sync/compaction.hpp"
#include "cv/sync/keys.hpp"
#include "cv/sync/records.hpp"
#include "cv/sync/state.hpp"
#include "engine_unit.hpp"

namespace cv::sync {

namespace {

using detail::halt;
using detail::in_transaction;
using detail::lift;
using detail::Step;
using detail::under_lock;

template <class T>
Result<void> store_setting(core::Connection& c, EngineSetting<T> setting, const T& value) {
  if (auto r = set_engine_setting(c, setting, value); !r) return fail(std::move(r).error());
  return {};
}

// Applies received versions in their stored order; counts the conflict copies.
Result<std::uint64_t> apply_ops(core::Connection& c, core::HybridClock& clock, const std::vector<notes::NoteOp>& ops) {
  std::uint64_t conflicts = 0;
  for (const auto& op : ops) {
    auto outcome = notes::apply_remote_op(c, clock, op);
    if (!outcome) return fail(detail::notes_error(outcome.error()));
    if (outcome->kind == notes::ApplyOutcome::Kind::Conflict) ++conflicts;
  }
  return conflicts;
}

class Run {
 public:
  Run(const EngineContext& context, const core::Database& db, core::HybridClock& clock)
      : context_(context), db_(db), clock_(clock), store_(context.store), root_(context.root) {}

  Step<RunResult> run() {
    auto revision = lift(store_.revision());
    if (!revision) return cv::unexpected(std::move(revision).error());
    if (*revision) {
      auto idle = nothing_to_do(**revision);
      if (!idle) return cv::unexpected(std::move(idle).error());
      if (*idle) return RunResult{};
    }
    if (auto r = pull_snapshot(); !r) return cv::unexpected(std::move(r).error());
    if (auto r = pull_logs(); !r) return cv::unexpected(std::move(r).error());
    if (context_.pictures_dir)
      if (auto r = exchange_pictures(); !r) return cv::unexpected(std::move(r).error());
    if (auto r = upload(); !r) return cv::unexpected(std::move(r).error());

    // A snapshot written now would claim the batches a waiting log lacks, and
    // compaction would delete them for every device that joins later.
    if (waiting_.empty()) {
      auto compacted = compact_log(context_, db_, clock_);
      if (!compacted) return halt(std::move(compacted).error());
      if (std::holds_alternative<Superseded>(*compacted)) return cv::unexpected(detail::Halt::superseded());
      report_.compacted = std::get<bool>(*compacted);
    }
    auto collected = collect_picture_garbage(context_, db_);
    if (!collected) return halt(std::move(collected).error());
    if (std::holds_alternative<Superseded>(*collected)) return cv::unexpected(detail::Halt::superseded());

    // A log that waits must be looked at again even when the store has not changed.
    if (*revision && waiting_.empty()) {
      auto stored = under_lock(context_, db_,
                               [&](core::Connection& c) { return store_setting(c, revision_setting, **revision); });
      if (!stored) return cv::unexpected(std::move(stored).error());
    }
    return RunResult{report_, std::move(waiting_)};
  }

 private:
  // The revision gate: the store has not changed since the last successful
  // run and nothing here waits to go up.
  Step<bool> nothing_to_do(const std::string& revision) {
    return under_lock(context_, db_, [&](core::Connection& c) -> Result<bool> {
      auto stored = get_engine_setting(c, revision_setting);
      if (!stored) return fail(std::move(stored).error());
      auto query = c.prepare("SELECT EXISTS(SELECT 1 FROM notes WHERE dirty = 1)");
      if (!query) return fail(SyncError::Db{query.error()});
      auto row = query->step();
      if (!row) return fail(SyncError::Db{row.error()});
      const bool dirty = *row && query->column_int64(0) != 0;
      auto retry = get_engine_setting(c, pictures_retry_setting);
      if (!retry) return fail(std::move(retry).error());
      bool pending = dirty || retry->value_or(false);
      if (context_.pictures_dir) {
        auto checked = get_engine_setting(c, pictures_checked_setting);
        if (!checked) return fail(std::move(checked).error());
        pending = pending || !checked->value_or(false);
      }
      return !pending && *stored == revision;
    });
  }

  Step<CursorMap> read_cursors() {
    return under_lock(context_, db_, [](core::Connection& c) -> Result<CursorMap> {
      auto cursors = load_cursors(c);
      if (!cursors) return fail(std::move(cursors).error());
      return std::move(*cursors);
    });
  }

  // Only the newest snapshot after the last one applied: it covers the others.
  Step<void> pull_snapshot() {
    auto last = under_lock(context_, db_, [](core::Connection& c) -> Result<std::optional<std::string>> {
      auto stored = get_engine_setting(c, snapshot_setting);
      if (!stored) return fail(std::move(stored).error());
      return std::move(*stored);
    });
    if (!last) return cv::unexpected(std::move(last).error());
    auto listed =
        lift(store_.list(snapshot_prefix(root_), *last ? std::optional<std::string_view>(**last) : std::nullopt));
    if (!listed) return cv::unexpected(std::move(listed).error());
    if (!listed->empty()) {
      const std::string key = listed->back().key;
      auto opened = lift(detail::fetch_opened(context_, key, max_object_bytes));
      if (!opened) return cv::unexpected(std::move(opened).error());
      if (*opened) {
        auto snapshot = lift(detail::read_json<Snapshot>(**opened));
        if (!snapshot) return cv::unexpected(std::move(snapshot).error());
        if (auto r = apply_snapshot(*snapshot, key); !r) return r;
        log::info(detail::log_target, "applied snapshot", {{"snapshot", key}, {"ops", snapshot->ops.size()}});
      }
    }
    auto cursors = read_cursors();
    if (!cursors) return cv::unexpected(std::move(cursors).error());
    cursors_ = std::move(*cursors);
    return {};
  }

  Step<void> apply_snapshot(const Snapshot& snapshot, const std::string& key) {
    auto conflicts = in_transaction(context_, db_, [&](core::Connection& c) -> Result<std::uint64_t> {
      auto counted = apply_ops(c, clock_, snapshot.ops);
      if (!counted) return counted;
      auto cursors = load_cursors(c);
      if (!cursors) return fail(std::move(cursors).error());
      for (const auto& [device, cursor] : snapshot.cursors) {
        auto& mine = (*cursors)[device];
        mine = std::max(mine, cursor);
      }
      if (auto r = store_setting(c, snapshot_setting, key); !r) return cv::unexpected(std::move(r).error());
      if (auto r = store_setting(c, cursors_setting, *cursors); !r) return cv::unexpected(std::move(r).error());
      return counted;
    });
    if (!conflicts) return cv::unexpected(std::move(conflicts).error());
    report_.conflicts += *conflicts;
    report_.pulled += snapshot.ops.size();
    return {};
  }

  // Every device's log after its cursor, this device's own included (it may
  // have no record yet, or lost it). Within one log only the batch right after
  // the cursor is applied: a number left out, a listed batch the service does
  // not give, or a listing that ends below what the device recorded would
  // otherwise move the cursor past a batch this device never applied, and
  // lose its versions here for good. Such a log waits, cursor unmoved, for a
  // later run; the other devices' logs go on.
  Step<void> pull_logs() {
    auto records = lift(store_.list(device_record_prefix(root_), std::nullopt));
    if (!records) return cv::unexpected(std::move(records).error());
    std::vector<std::string> devices = list_device_ids(root_, *records);
    own_record_listed_ = std::find(devices.begin(), devices.end(), context_.device_id) != devices.end();
    if (!own_record_listed_) devices.push_back(context_.device_id);

    for (const auto& device : devices) {
      auto waiting = pull_log(device, own_record_listed_ || device != context_.device_id);
      if (!waiting) return cv::unexpected(std::move(waiting).error());
      if (*waiting) {
        log::warn(detail::log_target, "device log waits for a missing batch",
                  {{"device", device}, {"key", (*waiting)->next_key}});
        waiting_.push_back(std::move(**waiting));
      }
    }
    return {};
  }

  // The number the next batch of `device` must have: one after its cursor's, 1 without a cursor.
  std::optional<std::uint64_t> next_number(const std::string& device) const {
    const auto at = cursor_for(cursors_, device);
    if (!at) return 1;
    const auto parsed = parse_log_key(root_, *at);
    if (!parsed || parsed->device_id != device || parsed->seq == UINT64_MAX) return std::nullopt;
    return parsed->seq + 1;
  }

  // One device's log; what it waits for when it could not be brought up to date.
  Step<std::optional<WaitingLog>> pull_log(const std::string& device, bool has_record) {
    const auto cursor = cursor_for(cursors_, device);
    const std::string prefix = device_log_prefix(root_, device);
    auto listed = lift(store_.list(prefix, cursor ? std::optional<std::string_view>(*cursor) : std::nullopt));
    if (!listed) return cv::unexpected(std::move(listed).error());
    bool hole = false;
    for (const auto& entry : *listed) {
      // A listing that went backwards (or strayed from its device) names batches this device
      // has applied or never asked for: the cursor only ever moves on.
      const auto at = cursor_for(cursors_, device);
      const auto parsed = parse_log_key(root_, entry.key);
      if (!entry.key.starts_with(prefix) || (at && entry.key <= *at) || !parsed || parsed->device_id != device) {
        log::warn(detail::log_target, "passed over a listed batch that is not after the cursor",
                  {{"key", entry.key}, {"cursor", at.value_or("")}});
        continue;
      }
      const auto expected = next_number(device);
      if (expected && parsed->seq != *expected) {
        hole = true;
        break;
      }
      auto opened = lift(detail::fetch_opened(context_, entry.key, max_object_bytes));
      if (!opened) return cv::unexpected(std::move(opened).error());
      if (!*opened) {
        hole = true;
        break;
      }
      auto batch = lift(detail::read_json<Batch>(**opened));
      if (!batch) return cv::unexpected(std::move(batch).error());
      if (auto r = apply_batch(*batch, entry.key, device); !r) return cv::unexpected(std::move(r).error());
    }

    // The record says how far the log reaches, and names the device for the user.
    std::optional<DeviceRecord> record;
    if (has_record) {
      // A record that does not open or read only loses that check: the device's batches are
      // opened one by one all the same, and refused when they do not open.
      const std::string record_key = device_record_key(root_, device);
      auto fetched = detail::fetch_opened(context_, record_key, max_object_bytes);
      if (!fetched && (fetched.error().is<SyncError::Network>() || fetched.error().is<SyncError::Credentials>()))
        return halt(std::move(fetched).error());
      auto read = fetched && *fetched ? detail::read_json<DeviceRecord>(**fetched)
                                      : Result<DeviceRecord>(fail(SyncError::Storage{"absent"}));
      if (read) {
        record = std::move(*read);
      } else if (!fetched || *fetched) {
        log::warn(detail::log_target, "device record does not read",
                  {{"key", record_key}, {"error", (fetched ? read.error() : fetched.error()).text()}});
      }
    }
    const auto next = next_number(device);
    if (!hole && record && next && record->last_seq >= *next) hole = true;
    if (!hole || !next) return std::optional<WaitingLog>();
    return WaitingLog{device, record && !record->name.empty() ? record->name : device, log_key(root_, device, *next)};
  }

  Step<void> apply_batch(const Batch& batch, const std::string& key, const std::string& device) {
    auto conflicts = in_transaction(context_, db_, [&](core::Connection& c) -> Result<std::uint64_t> {
      auto counted = apply_ops(c, clock_, batch.ops);
      if (!counted) return counted;
      auto cursors = load_cursors(c);
      if (!cursors) return fail(std::move(cursors).error());
      auto& stored = (*cursors)[device];
      stored = std::max(stored, key);
      if (auto r = store_setting(c, cursors_setting, *cursors); !r) return cv::unexpected(std::move(r).error());
      return counted;
    });
    if (!conflicts) return cv::unexpected(std::move(conflicts).error());
    auto& mine = cursors_[device];
    mine = std::max(mine, key);
    report_.conflicts += *conflicts;
    report_.pulled += batch.ops.size();
    return {};
  }

  Step<void> exchange_pictures() {
    const std::filesystem::path& folder = *context_.pictures_dir;
    auto referenced = under_lock(context_, db_, [](core::Connection& c) -> Result<std::vector<std::string>> {
      auto ids = notes::referenced_picture_ids(c);
      if (!ids) return fail(detail::notes_error(ids.error()));
      std::vector<std::string> sorted(ids->begin(), ids->end());
      std::sort(sorted.begin(), sorted.end());
      return sorted;
    });
    if (!referenced) return cv::unexpected(std::move(referenced).error());
    std::vector<std::string> present, missing;
    for (auto& id : *referenced) (notes::picture_exists(folder, id) ? present : missing).push_back(std::move(id));

    auto checked = under_lock(context_, db_,
                              [](core::Connection& c) { return store_setting(c, pictures_checked_setting, true); });
    if (!checked) return checked;
    if (present.empty() && missing.empty()) {
      return under_lock(context_, db_,
                        [](core::Connection& c) { return store_setting(c, pictures_retry_setting, false); });
    }

    auto stored = lift(list_blobs(context_));
    if (!stored) return cv::unexpected(std::move(stored).error());
    bool retry = false;
    // A transport or credentials failure ends the run; any other is worth a
    // warning and a later try.
    auto picture_failed = [&](SyncError error, std::string_view word, const std::string& id) -> Step<void> {
      if (error.is<SyncError::Network>() || error.is<SyncError::Credentials>()) return halt(std::move(error));
      log::warn(detail::log_target, "picture not " + std::string(word), {{"error", error.text()}, {"hash", id}});
      retry = true;
      return {};
    };

    for (const auto& id : present) {
      if (stored->contains(id)) continue;
      auto loaded = notes::load_picture(folder, id);
      if (!loaded) return halt(detail::notes_error(loaded.error()));
      if (!*loaded) continue;
      const std::string key = picture_key(root_, id);
      auto sealed = seal_object(context_.data_key, key, std::as_bytes(std::span((*loaded)->bytes)));
      Result<bool> put = sealed ? store_.put_if_absent(key, *sealed) : Result<bool>(cv::unexpected(sealed.error()));
      if (put) {
        ++report_.pictures_pushed;
      } else if (auto r = picture_failed(std::move(put).error(), "uploaded", id); !r) {
        return r;
      }
    }

    for (const auto& id : missing) {
      if (!stored->contains(id)) continue;
      auto opened = detail::fetch_opened(context_, picture_key(root_, id), max_picture_object_bytes);
      if (!opened) {
        if (auto r = picture_failed(std::move(opened).error(), "downloaded", id); !r) return r;
        continue;
      }
      if (!*opened) continue;
      const auto& bytes = **opened;
      auto kept = notes::store_received_picture(
          folder, id, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      if (kept) {
        ++report_.pictures_pulled;
      } else {
        log::warn(detail::log_target, "received picture refused", {{"error", kept.error().text()}, {"hash", id}});
      }
    }

    return under_lock(context_, db_,
                      [&](core::Connection& c) { return store_setting(c, pictures_retry_setting, retry); });
  }

  struct Pending {
    std::vector<notes::NoteOp> ops;
    std::optional<std::uint64_t> seq;
    CursorMap cursors;
  };

  // The number a batch gets when sync.seq is gone (a first run, or after a
  // reset): above whatever this device already wrote, as far as its own
  // cursor and its device record tell. Numbering from 1 again would put the
  // batch where compaction may have deleted old ones, below what the other
  // devices' cursors already passed, so they would never pull it.
  Step<std::uint64_t> first_free_number(const CursorMap& cursors) {
    std::uint64_t highest = 0;
    if (const auto own = cursor_for(cursors, context_.device_id))
      if (const auto parsed = parse_log_key(root_, *own); parsed && parsed->device_id == context_.device_id)
        highest = parsed->seq;
    auto record = lift(detail::fetch_opened(context_, device_record_key(root_, context_.device_id), max_object_bytes));
    if (!record) return cv::unexpected(std::move(record).error());
    if (*record) {
      auto read = lift(detail::read_json<DeviceRecord>(**record));
      if (!read) return cv::unexpected(std::move(read).error());
      highest = std::max(highest, read->last_seq);
    }
    return highest + 1;
  }

  Step<void> put_device_record(std::uint64_t last_seq) {
    const std::string key = device_record_key(root_, context_.device_id);
    auto text = lift(detail::write_json(
        DeviceRecord{context_.device_id, context_.device_name, last_seq, detail::clamped_now(context_)}));
    if (!text) return cv::unexpected(std::move(text).error());
    auto sealed = lift(seal_object(context_.data_key, key, as_bytes(*text)));
    if (!sealed) return cv::unexpected(std::move(sealed).error());
    return lift(store_.put(key, *sealed));
  }

  Step<void> upload() {
    auto pending = under_lock(context_, db_, [](core::Connection& c) -> Result<Pending> {
      auto ops = notes::dirty_note_ops(c);
      if (!ops) return fail(detail::notes_error(ops.error()));
      auto seq = get_engine_setting(c, seq_setting);
      if (!seq) return fail(std::move(seq).error());
      auto cursors = load_cursors(c);
      if (!cursors) return fail(std::move(cursors).error());
      return Pending{std::move(*ops), *seq, std::move(*cursors)};
    });
    if (!pending) return cv::unexpected(std::move(pending).error());
    if (pending->ops.empty()) {
      // A batch whose record never reached the store is invisible to the
      // other devices, which find logs through the records: put it again.
      if (!own_record_listed_ && pending->seq) return put_device_record(*pending->seq);
      return {};
    }

    std::uint64_t seq = 0;
    if (pending->seq) {
      seq = *pending->seq + 1;
    } else {
      auto first = first_free_number(pending->cursors);
      if (!first) return cv::unexpected(std::move(first).error());
      seq = *first;
    }

    std::string key;
    while (true) {
      key = log_key(root_, context_.device_id, seq);
      auto existed = lift(detail::put_sealed_if_absent(context_, key, Batch{context_.device_id, seq, pending->ops}));
      if (!existed) return cv::unexpected(std::move(existed).error());
      if (!*existed) break;
      auto listed = lift(store_.list(device_log_prefix(root_, context_.device_id), std::nullopt));
      if (!listed) return cv::unexpected(std::move(listed).error());
      std::optional<std::uint64_t> greatest;
      for (const auto& entry : *listed)
        if (const auto parsed = parse_log_key(root_, entry.key); parsed && parsed->device_id == context_.device_id)
          greatest = std::max(greatest.value_or(0), parsed->seq);
      if (!greatest || *greatest < seq || *greatest == UINT64_MAX)
        return halt(SyncError::Storage{key + " exists but is not listed"});
      log::warn(detail::log_target, "log sequence was behind the bucket", {{"seq", seq}, {"next", *greatest + 1}});
      seq = *greatest + 1;
    }

    auto marked = in_transaction(context_, db_, [&](core::Connection& c) -> Result<void> {
      if (auto r = notes::mark_pushed(c, pending->ops); !r) return fail(detail::notes_error(r.error()));
      if (auto r = store_setting(c, seq_setting, seq); !r) return r;
      auto cursors = load_cursors(c);
      if (!cursors) return fail(std::move(cursors).error());
      (*cursors)[context_.device_id] = key;
      return store_setting(c, cursors_setting, *cursors);
    });
    if (!marked) return marked;
    if (auto r = put_device_record(seq); !r) return r;
    report_.pushed += pending->ops.size();
    return {};
  }

 public:
  // What the run did so far.
  const SyncReport& report() const { return report_; }

 private:
  const EngineContext& context_;
  const core::Database& db_;
  core::HybridClock& clock_;
  ObjectStore& store_;
  const std::string& root_;
  SyncReport report_;
  CursorMap cursors_;
  bool own_record_listed_ = false;
  std::vector<WaitingLog> waiting_;
};

}  // namespace

Result<Outcome<RunResult>> run_sync(const EngineContext& context, const core::Database& db, core::HybridClock& clock,
                                    SyncReport* done) {
  Run run(context, db, clock);
  auto result = detail::finish(run.run());
  if (done != nullptr) *done = run.report();
  return result;
}

std::string waiting_text(const std::vector<WaitingLog>& waiting) {
  std::string text;
  for (const auto& w : waiting) {
    if (!text.empty()) text += "; ";
    text += "changes from \"" + w.device_name + "\" are waiting: the service did not give " + w.next_key;
  }
  return text;
}

}  // namespace cv::sync
