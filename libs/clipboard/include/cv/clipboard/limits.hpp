// The fixed bounds of the clipboard history. They are not settings: the
// history must stay small enough to list and search at once on any machine.
#pragma once

#include <cstdint>

namespace cv::clipboard {

struct ClipLimits {
  // Entries not copied or used for this long go (pinned ones never do).
  std::int64_t max_age_ms = 2'592'000'000;  // 30 days
  // Longer texts are not stored at all (exactly this many bytes are).
  std::uint64_t max_text_bytes = 1'048'576;
  // Larger pictures are refused before they are decoded.
  std::uint64_t max_image_bytes = 10'485'760;
  // What the unpinned pictures' files may take together.
  std::uint64_t image_budget_bytes = 209'715'200;
  // The same content copied again this soon, while it is still the newest
  // entry, is the same copy seen twice.
  std::int64_t dedup_window_ms = 1500;
  // Unpinned entries kept; pinned ones come on top.
  std::uint32_t max_entries = 1000;
};

}  // namespace cv::clipboard
