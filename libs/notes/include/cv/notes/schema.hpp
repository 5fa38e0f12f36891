// The tables of the notes: the notes themselves, their sync bookkeeping and
// their full-text index. Start-up applies them after the core module and
// before the clipboard's.
#pragma once

#include "cv/core/db.hpp"

namespace cv::notes {

class NotesModule final : public core::Module {
 public:
  std::string_view name() const override { return "notes"; }
  std::span<const core::MigrationScript> migrations() const override;
};

}  // namespace cv::notes
