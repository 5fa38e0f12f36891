// A Wayland offer answered from memory, and a clipboard holding it that reads
// it as the Wayland backend does: for the offer's tests and its fuzz target.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cv/platform/clipboard_reader.hpp"
#include "cv/platform/linux/wayland_offer.hpp"

namespace cv::platform::linux_desktop {

// What another client offers, answered from memory; a type may answer a miss.
class MemoryOffer final : public ClipboardOffer {
 public:
  explicit MemoryOffer(std::map<std::string, Transfer> answers) : answers_(std::move(answers)) {
    for (const auto& [type, answer] : answers_) types_.add(type);
  }
  const OfferedTypes& types() const override { return types_; }
  Transfer fetch(std::string_view type, std::size_t cap) override {
    ++fetches;
    const auto found = answers_.find(std::string(type));
    if (found == answers_.end()) return cv::unexpected(TransferMiss::Refused);
    if (found->second && found->second->size() > cap) return cv::unexpected(TransferMiss::TooLarge);
    return found->second;
  }
  int fetches = 0;

 private:
  std::map<std::string, Transfer> answers_;
  OfferedTypes types_;
};

// A clipboard that holds one offer, read as the Wayland backend reads it.
class OfferClipboard final : public ClipboardService {
 public:
  explicit OfferClipboard(std::shared_ptr<ClipboardOffer> offer) : offer_(std::move(offer)) {}
  std::string_view backend() const override { return "offer"; }
  ClipFormat register_format(std::string_view name) override {
    names_.emplace_back(name);
    return 0xc000 + static_cast<ClipFormat>(names_.size() - 1);
  }
  std::uint32_t sequence_number() override { return 0; }
  std::unique_ptr<OpenClipboard> try_open() override {
    return open_offer(
        offer_,
        [this](ClipFormat format) {
          return format >= 0xc000 && format - 0xc000 < names_.size() ? names_[format - 0xc000] : std::string();
        },
        [] { return std::unique_ptr<OpenClipboard>(); });
  }
  std::unique_ptr<ClipboardListener> listen() override { return nullptr; }
  std::optional<std::u16string> owner_image_path() override { return std::nullopt; }

 private:
  std::shared_ptr<ClipboardOffer> offer_;
  std::vector<std::string> names_;
};

// One read of the offer with the reader's rules, its open retries not waiting.
inline ClipRead read_offer(std::shared_ptr<ClipboardOffer> offer) {
  OfferClipboard clipboard(std::move(offer));
  const ClipFormats formats = register_clipboard_formats(clipboard);
  return read_clipboard(clipboard, formats, [](std::chrono::milliseconds) {});
}

}  // namespace cv::platform::linux_desktop
