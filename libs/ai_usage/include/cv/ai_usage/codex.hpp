// The Codex reader: the newest rate-limit snapshot in the session logs that
// Codex writes on this machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "cv/ai_usage/environment.hpp"
#include "cv/json/value.hpp"
#include "cv/records/ai_usage.hpp"

namespace cv::ai_usage {

using records::ProviderUsage;

// How many folder levels below the sessions folder the walk enters, how many
// of the newest logs are examined and how much of the end of each is read.
inline constexpr std::uint32_t CODEX_MAX_DEPTH = 4;
inline constexpr std::size_t CODEX_MAX_FILES = 20;
inline constexpr std::size_t CODEX_TAIL_BYTES = 524288;

struct CodexLogFile {
  std::filesystem::path path;
  // Last modification, Unix milliseconds; 0 for a time before 1970.
  std::int64_t modified_ms = 0;
};

// "sessions" in CODEX_HOME when that is set (even empty), else in ".codex"
// of the home folder; only when it is a folder.
std::optional<std::filesystem::path> codex_sessions_dir(const EnvLookup& env);

// Appends the ".jsonl" files of `folder` in listing order, each sub-folder's
// files where the folder stands, while `depth` is below CODEX_MAX_DEPTH.
// What cannot be listed or read is left out.
void collect_session_files(const std::filesystem::path& folder, std::vector<CodexLogFile>& files, std::uint32_t depth);

// The first value stored under `key` anywhere in `value`, depth first, an
// object's members visited in ascending byte order of their names.
const json::Value* find_json_key(const json::Value& value, std::string_view key);

// The record of the snapshot nearest the end of one log's tail, each line
// decoded with U+FFFD for bad bytes; `modified_ms` is the time of a snapshot
// without a readable one of its own. None when the tail holds no snapshot.
std::optional<ProviderUsage> codex_snapshot_in_tail(std::string_view tail, std::int64_t modified_ms);

// The "codex" record of the newest snapshot, or the "no_data" record.
ProviderUsage read_codex_usage(const std::filesystem::path& sessions_dir);

}  // namespace cv::ai_usage
