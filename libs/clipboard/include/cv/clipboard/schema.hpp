// The tables of the clipboard history and its full-text index. Start-up
// applies them after the core module and the notes.
#pragma once

#include "cv/core/db.hpp"

namespace cv::clipboard {

class ClipboardModule final : public core::Module {
 public:
  std::string_view name() const override { return "clipboard"; }
  std::span<const core::MigrationScript> migrations() const override;
};

}  // namespace cv::clipboard
