// What the run and compaction share: how they stop early, one unit of
// database work (the lock, then the generation check, optionally one
// transaction), and sealed JSON objects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cv/core/db.hpp"
#include "cv/json/codec.hpp"
#include "cv/notes/error.hpp"
#include "cv/sync/context.hpp"
#include "cv/sync/envelope.hpp"
#include "cv/sync/error.hpp"
#include "cv/utf8.hpp"

namespace cv::sync::detail {

inline constexpr std::string_view log_target = "cv_sync::engine";

// Why an engine operation stopped before its end: a failure, or the
// configuration having moved under it.
class Halt {
 public:
  Halt(SyncError error) : error_(std::move(error)) {}  // NOLINT: implicit, as failures pass through unchanged
  static Halt superseded() { return Halt(); }
  bool is_superseded() const { return !error_; }
  SyncError& error() { return *error_; }

 private:
  Halt() = default;
  std::optional<SyncError> error_;
};

template <class T>
using Step = cv::expected<T, Halt>;

inline cv::unexpected<Halt> halt(SyncError e) { return cv::unexpected(Halt(std::move(e))); }

template <class T>
Step<T> lift(Result<T> r) {
  if (!r) return halt(std::move(r).error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

inline SyncError notes_error(const notes::NotesError& e) { return SyncError::Notes{e}; }

// The public form of a halted operation's end.
template <class T>
Result<Outcome<T>> finish(Step<T> step) {
  if (step) return Outcome<T>(std::move(*step));
  if (step.error().is_superseded()) return Outcome<T>(Superseded{});
  return fail(std::move(step.error().error()));
}

// One unit of database work: takes the lock, stops as superseded when the
// configuration moved, then runs `work` (Connection&) -> Result<T>.
template <class F>
auto under_lock(const EngineContext& context, const core::Database& db, F&& work)
    -> Step<typename std::invoke_result_t<F, core::Connection&>::value_type> {
  using T = typename std::invoke_result_t<F, core::Connection&>::value_type;
  auto guard = core::lock_connection(db);
  if (!guard) return halt(SyncError(guard.error()));
  if (context.superseded()) return cv::unexpected(Halt::superseded());
  return lift<T>(work(guard->connection()));
}

// The same inside one transaction: a failure rolls every write of `work` back.
template <class F>
auto in_transaction(const EngineContext& context, const core::Database& db, F&& work)
    -> Step<typename std::invoke_result_t<F, core::Connection&>::value_type> {
  using T = typename std::invoke_result_t<F, core::Connection&>::value_type;
  return under_lock(context, db, [&](core::Connection& c) -> Result<T> {
    if (auto begun = c.execute_batch("BEGIN IMMEDIATE"); !begun) return fail(SyncError::Db{begun.error()});
    auto result = work(c);
    if (!result) {
      (void)c.execute_batch("ROLLBACK");
      return result;
    }
    if (auto committed = c.execute_batch("COMMIT"); !committed) {
      if (c.in_transaction()) (void)c.execute_batch("ROLLBACK");
      return fail(SyncError::Db{committed.error()});
    }
    return result;
  });
}

// Compact JSON of a record, refused (Json) when a text in it is not UTF-8:
// the other devices' readers would refuse the object for ever.
template <class T>
Result<std::string> write_json(const T& value) {
  auto text = json::to_json_exact(value);
  if (!text) return fail(SyncError::Json{json::Error("invalid unicode code point in the value to write")});
  return std::move(*text);
}

template <class T>
Result<T> read_json(std::span<const std::byte> bytes) {
  auto value = json::from_json<T>(as_text(bytes));
  if (!value) return fail(SyncError::Json{value.error()});
  return std::move(*value);
}

// The object opened under its own key; none when the store has none.
Result<std::optional<Bytes>> fetch_opened(const EngineContext& context, std::string_view key, std::size_t max_bytes);

// The record written, sealed under the key and stored create-only: whether an
// object was there already.
template <class T>
Result<bool> put_sealed_if_absent(const EngineContext& context, std::string_view key, const T& value) {
  auto text = write_json(value);
  if (!text) return cv::unexpected(std::move(text).error());
  auto sealed = seal_object(context.data_key, key, as_bytes(*text));
  if (!sealed) return cv::unexpected(std::move(sealed).error());
  return context.store.put_if_absent(key, *sealed);
}

// Unix ms for the gate and age rules, never below 0.
std::int64_t clamped_now(const EngineContext& context);
// a - b, saturated to the signed 64-bit range.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

}  // namespace cv::sync::detail
