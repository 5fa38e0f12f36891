/*
 * Keeps content, owner and counters behind one mutex, so that a test and the code it tests may run
 * on different threads. try_open hands out one Open at a time, whose writes land in the shared
 * blocks at once but are announced by its destructor. Calls that play another program go through
 * take or emptied and announce straight away. Both routes end in changed, which moves the sequence
 * number on and wakes a Listener's run. Opens and listeners hold a plain reference to the fake, so
 * it must outlive them.
 */
#include "cv/platform/fake/clipboard.hpp"

namespace cv::platform::fake {

// Reads see the content of the moment; writes are made when they are asked
// for, and the change is announced when the clipboard is closed again.
class FakeClipboard::Open final : public OpenClipboard {
 public:
  // try_open builds this with the mutex already held, so it must not lock: the mutex is not
  // recursive. A silent open is used up here even if nothing is read; refused attempts never get
  // this far and use up none.
  explicit Open(FakeClipboard& owner) : owner_(owner), sequence_at_open_(owner.sequence_) {
    if (owner_.silent_opens_ > 0) {
      --owner_.silent_opens_;
      fault_ = Fault::NoAnswer;
    }
  }
  ~Open() override {
    std::lock_guard lock(owner_.mutex_);
    owner_.opened_ = false;
    // All writes of one open count as one take and one change: empty and two set_block calls move
    // the sequence from 1 to 2, not to 4. An open that wrote nothing, or whose writes all failed,
    // announces nothing.
    if (wrote_) {
      ++owner_.takes_;
      owner_.lost_owner_ = false;
      owner_.ours_ = true;
      owner_.changed();
    }
  }

  Fault fault() override { return fault_; }

  // The open's own writes don't count, as they move the sequence only on closing; a true here
  // means that someone else changed the content.
  bool changed_since_open() override {
    std::lock_guard lock(owner_.mutex_);
    return owner_.sequence_ != sequence_at_open_;
  }

  bool is_format_available(ClipFormat format) override {
    std::lock_guard lock(owner_.mutex_);
    return fault_ != Fault::NoAnswer && owner_.blocks_.contains(format);
  }

  std::optional<Bytes> read_block(ClipFormat format, std::size_t cap) override {
    std::unique_lock lock(owner_.mutex_);
    if (owner_.copy_during_read_) {
      // Another program's copy lands while this open reads.
      auto [blocks, source] = std::move(*std::exchange(owner_.copy_during_read_, std::nullopt));
      // Lands before the lookup, so this same read already answers from the new content, or none
      // if the new copy lacks the format. The exchange above makes it happen once.
      owner_.take(std::move(blocks), std::move(source));
    }
    const auto found = owner_.blocks_.find(format);
    // An empty block reads as none although is_format_available reports its format. Leaving here
    // also keeps NoAnswer from being replaced by TooLarge below.
    if (fault_ == Fault::NoAnswer || found == owner_.blocks_.end() || found->second.empty()) return std::nullopt;
    // A block of exactly cap bytes is still returned. The fault stays set for the rest of this
    // open, even if a later read succeeds.
    if (found->second.size() > cap) {
      fault_ = Fault::TooLarge;
      return std::nullopt;
    }
    return found->second;
  }

  cv::expected<void, SystemError> empty() override {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.empty_error_) return cv::unexpected(*owner_.empty_error_);
    owner_.blocks_.clear();
    owner_.owner_ = std::nullopt;
    wrote_ = true;
    return {};
  }

  cv::expected<void, SystemError> set_block(ClipFormat format, Bytes block) override {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.set_error_) return cv::unexpected(*owner_.set_error_);
    // Replaces only the block of this format; the others and the recorded owner stay unless empty
    // was called first.
    owner_.blocks_[format] = std::move(block);
    wrote_ = true;
    return {};
  }

 private:
  FakeClipboard& owner_;
  std::uint32_t sequence_at_open_;  // read under the owner's mutex
  Fault fault_ = Fault::Absent;
  bool wrote_ = false;
};

class FakeClipboard::Listener final : public ClipboardListener {
 public:
  explicit Listener(FakeClipboard& owner) : owner_(owner) {}
  void run(const std::function<void()>& on_change) override {
    std::unique_lock lock(owner_.mutex_);
    for (;;) {
      owner_.notified_.wait(lock, [&] { return owner_.pending_notifications_ > 0 || owner_.ended_ || stopped_; });
      // A stop drops what is still waiting, but an end does not: with a change pending, on_change
      // runs once more and the next round returns.
      if (stopped_ || owner_.pending_notifications_ == 0) return;
      owner_.pending_notifications_ = 0;  // what queued meanwhile comes as one call
      // The callback may open or query the clipboard, which takes this same mutex, so holding it
      // here would deadlock.
      lock.unlock();
      on_change();
      lock.lock();
    }
  }
  void stop() override {
    {
      std::lock_guard lock(owner_.mutex_);
      // Set under the mutex so that it cannot slip in between run's check of the condition and its
      // going to sleep, where the wake-up would be lost.
      stopped_ = true;
    }
    owner_.notified_.notify_all();
  }

 private:
  FakeClipboard& owner_;
  bool stopped_ = false;  // under the owner's mutex
};

ClipFormat FakeClipboard::register_format(std::string_view name) {
  std::lock_guard lock(mutex_);
  // Checked before the known names, so a name refused after it was registered answers 0 from then
  // on.
  if (unregistrable_.contains(name)) return 0;
  if (const auto found = formats_.find(name); found != formats_.end()) return found->second;
  // Registered ids start where the platform's own end.
  const auto id = static_cast<ClipFormat>(0xc000 + formats_.size());
  // Names are never taken out, so the map's size yields a fresh id each time: 0xc000 for the first
  // name, 0xc001 for the second.
  formats_.emplace(std::string(name), id);
  return id;
}

std::uint32_t FakeClipboard::sequence_number() {
  std::lock_guard lock(mutex_);
  return sequence_;
}

std::unique_ptr<OpenClipboard> FakeClipboard::try_open() {
  std::lock_guard lock(mutex_);
  ++open_attempts_;
  // The attempt is counted above even when refused, and a refusal is used up even if another Open
  // is alive.
  if (refused_opens_ > 0) {
    --refused_opens_;
    return nullptr;
  }
  if (opened_) return nullptr;
  opened_ = true;
  return std::make_unique<Open>(*this);  // its sequence is read under this lock
}

std::unique_ptr<ClipboardListener> FakeClipboard::listen() {
  std::lock_guard lock(mutex_);
  if (listening_refused_) return nullptr;
  return std::make_unique<Listener>(*this);
}

std::optional<std::u16string> FakeClipboard::owner_image_path() {
  std::lock_guard lock(mutex_);
  return owner_;
}

// Doesn't look at opened_, so it goes through while an Open is alive, which then reads the new
// content.
void FakeClipboard::set_content(Blocks blocks, std::optional<std::u16string> owner) {
  std::lock_guard lock(mutex_);
  take(std::move(blocks), std::move(owner));
}

void FakeClipboard::take(Blocks blocks, std::optional<std::u16string> owner) {
  blocks_ = std::move(blocks);
  owner_ = std::move(owner);
  ++takes_;
  lost_owner_ = false;
  ours_ = false;
  changed();
}

void FakeClipboard::answer_nothing(int opens) {
  std::lock_guard lock(mutex_);
  silent_opens_ = opens;
}

void FakeClipboard::copy_during_next_read(Blocks blocks, std::optional<std::u16string> owner) {
  std::lock_guard lock(mutex_);
  copy_during_read_.emplace(std::move(blocks), std::move(owner));
}

bool FakeClipboard::owned_by_this_program() {
  std::lock_guard lock(mutex_);
  // Only looks made while the content is ours use up the delay: after offer_own_writes_late(2) and
  // a write, two looks answer false and the third true.
  if (ours_ && late_looks_ > 0) {
    --late_looks_;
    return false;
  }
  return ours_;
}

void FakeClipboard::offer_own_writes_late(int looks) {
  std::lock_guard lock(mutex_);
  late_looks_ = looks;
}

std::uint32_t FakeClipboard::owner_takes() {
  std::lock_guard lock(mutex_);
  return takes_;
}

bool FakeClipboard::lost_its_owner() {
  std::lock_guard lock(mutex_);
  return lost_owner_;
}

cv::expected<void, SystemError> FakeClipboard::offer_text_to_paste_keys(std::string_view text) {
  std::lock_guard lock(mutex_);
  paste_keys_text_ = std::string(text);
  return {};
}

void FakeClipboard::owner_leaves() { emptied(true); }

void FakeClipboard::owner_clears() { emptied(false); }

// Not a take, so takes_ stays as it is. The loss is remembered until the next copy or write, and a
// change is announced even if nothing was there.
void FakeClipboard::emptied(bool owner_went_away) {
  std::lock_guard lock(mutex_);
  blocks_.clear();
  owner_ = std::nullopt;
  lost_owner_ = owner_went_away;
  ours_ = false;
  changed();
}

std::optional<std::string> FakeClipboard::paste_keys_text() const {
  std::lock_guard lock(mutex_);
  return paste_keys_text_;
}

FakeClipboard::Blocks FakeClipboard::content() const {
  std::lock_guard lock(mutex_);
  return blocks_;
}

void FakeClipboard::refuse_opens(int count) {
  std::lock_guard lock(mutex_);
  refused_opens_ = count;
}

int FakeClipboard::open_attempts() const {
  std::lock_guard lock(mutex_);
  return open_attempts_;
}

void FakeClipboard::fail_empty(std::optional<SystemError> error) {
  std::lock_guard lock(mutex_);
  empty_error_ = std::move(error);
}

void FakeClipboard::fail_set_block(std::optional<SystemError> error) {
  std::lock_guard lock(mutex_);
  set_error_ = std::move(error);
}

void FakeClipboard::refuse_registration(std::string name) {
  std::lock_guard lock(mutex_);
  unregistrable_.insert(std::move(name));
}

void FakeClipboard::refuse_listening() {
  std::lock_guard lock(mutex_);
  listening_refused_ = true;
}

void FakeClipboard::end_notifications() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  notified_.notify_all();
}

void FakeClipboard::changed() {
  ++sequence_;
  // Counted even when no listener runs, so one that starts later is called once for the changes
  // before it.
  ++pending_notifications_;
  notified_.notify_all();
}

}  // namespace cv::platform::fake
