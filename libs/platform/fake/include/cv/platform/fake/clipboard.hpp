// A clipboard in memory that tests fill as other programs would, with the
// platform's faults at hand: opens refused, a failing empty or placement,
// registrations refused, a listener that cannot start or stops.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "cv/platform/clipboard.hpp"

namespace cv::platform::fake {

class FakeClipboard final : public ClipboardService {
 public:
  using Blocks = std::map<ClipFormat, Bytes>;

  std::string_view backend() const override { return "fake"; }
  ClipFormat register_format(std::string_view name) override;
  std::uint32_t sequence_number() override;
  std::unique_ptr<OpenClipboard> try_open() override;
  std::unique_ptr<ClipboardListener> listen() override;
  std::optional<std::u16string> owner_image_path() override;
  // As on a desktop where the content leaves with its owner: every copy and
  // write is a take, and owner_leaves empties the clipboard.
  std::uint32_t owner_takes() override;
  bool lost_its_owner() override;
  // After the program's own write, until another program's copy; see offer_own_writes_late.
  bool owned_by_this_program() override;
  cv::expected<void, SystemError> offer_text_to_paste_keys(std::string_view text) override;

  // Another program's copy: replaces the content and owner, moves the
  // sequence number on and notifies.
  void set_content(Blocks blocks, std::optional<std::u16string> owner = std::nullopt);
  // Another program's copy made while the next block is being read, as where
  // an open does not keep other programs out.
  void copy_during_next_read(Blocks blocks, std::optional<std::u16string> owner = std::nullopt);
  // The owner answers nothing in the next `opens` opens, as a program too busy to.
  void answer_nothing(int opens);
  Blocks content() const;
  // The next `count` open attempts fail, as while another program holds it.
  void refuse_opens(int count);
  int open_attempts() const;
  // Faults of the next writes; none again clears them.
  void fail_empty(std::optional<SystemError> error);
  void fail_set_block(std::optional<SystemError> error);
  // Names whose registration fails (id 0).
  void refuse_registration(std::string name);
  void refuse_listening();
  // The listener's notifications end; its run returns.
  void end_notifications();
  // The program that owned the content goes, and the content with it; the
  // sequence number moves on and the listener hears of it.
  void owner_leaves();
  // The owner gives the clipboard up on purpose (a clear): empty, no loss.
  void owner_clears();
  // The program's own write is offered as its own only from the look after the next `looks` looks,
  // as where the compositor hands an X client's copy to native programs a moment later.
  void offer_own_writes_late(int looks);
  // What was last offered to the paste keys, none before the first offer.
  std::optional<std::string> paste_keys_text() const;

 private:
  class Open;
  class Listener;
  void changed();                                                 // under mutex_
  void take(Blocks blocks, std::optional<std::u16string> owner);  // under mutex_
  void emptied(bool owner_went_away);

  mutable std::mutex mutex_;
  std::condition_variable notified_;
  Blocks blocks_;
  std::optional<std::u16string> owner_;
  std::map<std::string, ClipFormat, std::less<>> formats_;
  std::set<std::string, std::less<>> unregistrable_;
  std::uint32_t sequence_ = 1;
  int refused_opens_ = 0;
  int open_attempts_ = 0;
  bool opened_ = false;
  std::optional<SystemError> empty_error_;
  std::optional<SystemError> set_error_;
  bool listening_refused_ = false;
  int pending_notifications_ = 0;
  bool ended_ = false;
  std::uint32_t takes_ = 0;
  bool lost_owner_ = false;
  bool ours_ = false;
  int late_looks_ = 0;
  int silent_opens_ = 0;
  std::optional<std::pair<Blocks, std::optional<std::u16string>>> copy_during_read_;
  std::optional<std::string> paste_keys_text_;
};

}  // namespace cv::platform::fake
