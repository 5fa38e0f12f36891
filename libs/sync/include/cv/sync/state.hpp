// The engine's bookkeeping between runs: eight settings keys, each of one JSON
// type, read and written only through the typed accessors below, and the reset
// that forgets them all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cv/core/error.hpp"
#include "cv/core/settings.hpp"
#include "cv/core/sqlite.hpp"
#include "cv/sync/error.hpp"
#include "cv/sync/records.hpp"

namespace cv::sync {

// A settings key of the engine together with the type its value has.
template <class T>
struct EngineSetting {
  std::string_view key;
};

// The number of this device's last uploaded batch.
inline constexpr EngineSetting<std::uint64_t> seq_setting{"sync.seq"};
// Per device, the key of the last log object applied or covered.
inline constexpr EngineSetting<CursorMap> cursors_setting{"sync.cursors"};
// The last snapshot applied or written here.
inline constexpr EngineSetting<std::string> snapshot_setting{"sync.snapshot"};
// The store revision read at the start of the last successful run.
inline constexpr EngineSetting<std::string> revision_setting{"sync.revision"};
// Unix ms of the last compaction and picture collection that passed their gate.
inline constexpr EngineSetting<std::int64_t> last_compaction_setting{"sync.last_compaction"};
inline constexpr EngineSetting<std::int64_t> last_picture_gc_setting{"sync.last_picture_gc"};
// Whether the referenced pictures were compared with the store at least once,
// and whether the last comparison had a transfer failure worth retrying.
inline constexpr EngineSetting<bool> pictures_checked_setting{"sync.pictures_checked"};
inline constexpr EngineSetting<bool> pictures_retry_setting{"sync.pictures_retry"};

// Absent when the key is; a stored text not of the type is a Json error.
template <class T>
core::Result<std::optional<T>> get_engine_setting(core::Connection& c, EngineSetting<T> setting) {
  return core::get_setting<T>(c, setting.key);
}

template <class T>
core::Result<void> set_engine_setting(core::Connection& c, EngineSetting<T> setting, const T& value) {
  return core::set_setting(c, setting.key, value);
}

// sync.cursors, absent read as no cursors.
core::Result<CursorMap> load_cursors(core::Connection& c);

// Forgets every engine key and marks every note, tombstones included, for
// upload, so the next run works as a device's first. Three statements without
// a transaction around them: a failure (Db) leaves the earlier ones done.
Result<void> reset_sync_state(core::Connection& c);

}  // namespace cv::sync
