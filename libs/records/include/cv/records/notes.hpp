// Records of the notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cv/json/codec.hpp"

namespace cv::records {

// A live note as the pages see it. Of its version fields only the version itself goes out: an
// editor names the version its changes were made on, which the update time cannot tell apart
// from another device's version of the same millisecond.
struct Note {
  std::string id;
  std::string title;
  std::string body;  // Markdown
  bool pinned = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> conflict_of;  // the note a conflict copy was split from
  std::string version;                     // the hybrid-clock text of this version
};

}  // namespace cv::records

CV_JSON_RECORD(cv::records::Note, field("id", &records::Note::id), field("title", &records::Note::title),
               field("body", &records::Note::body), field("pinned", &records::Note::pinned),
               field("createdAt", &records::Note::created_at), field("updatedAt", &records::Note::updated_at),
               field("conflictOf", &records::Note::conflict_of), field("version", &records::Note::version));
