// The tables of the notes and clipboard modules. Start-up applies them after
// the core module, notes first.
#pragma once

#include "cv/core/db.hpp"

namespace cv::core {

class NotesModule final : public Module {
 public:
  std::string_view name() const override { return "notes"; }
  std::span<const MigrationScript> migrations() const override;
};

class ClipboardModule final : public Module {
 public:
  std::string_view name() const override { return "clipboard"; }
  std::span<const MigrationScript> migrations() const override;
};

}  // namespace cv::core
