// One complete note version: the notes row without its local bookkeeping
// (sequence and upload mark). Sync carries it between devices; the merge
// applies a received one to the notes table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cv::notes {

struct NoteOp {
  std::string id;
  // The version, as hybrid-clock text.
  std::string hlc;
  // The version the edit that produced this one started from.
  std::optional<std::string> base_hlc;
  std::string title;
  std::string body;
  bool pinned = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  // Set for a soft-deleted note.
  std::optional<std::int64_t> deleted_at;
  // For a conflict copy, the id of the note it was split from.
  std::optional<std::string> conflict_of;
  friend bool operator==(const NoteOp&, const NoteOp&) = default;
};

}  // namespace cv::notes
