#include "cv/core/clock.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

namespace cv::core {

std::int64_t now_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return std::max<std::int64_t>(ms, 0);
}

std::string Hlc::text() const { return fmt::format("{:013}-{:06}-{}", wall_ms, counter, node); }

namespace {
// Exactly `width` decimal digits, as the text form writes them: no sign, no
// blank, no digit more or less (a wider text would sort out of order).
template <class U>
bool parse_digits(std::string_view part, std::size_t width, U& out) {
  if (part.size() != width) return false;
  for (char c : part)
    if (c < '0' || c > '9') return false;
  auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
  return ec == std::errc() && p == part.data() + part.size();
}
}  // namespace

Result<Hlc> Hlc::parse(std::string_view text) {
  auto invalid = [&] { return cv::unexpected(CoreError(CoreError::InvalidHlc{std::string(text)})); };
  // "{13 digits}-{6 digits}-{node}": only the form text() writes, so that the
  // order of the texts is the order of the values.
  if (text.size() < kWallDigits + 1 + kCounterDigits + 2 || text[kWallDigits] != '-' ||
      text[kWallDigits + 1 + kCounterDigits] != '-')
    return invalid();
  Hlc hlc;
  if (!parse_digits(text.substr(0, kWallDigits), kWallDigits, hlc.wall_ms)) return invalid();
  if (!parse_digits(text.substr(kWallDigits + 1, kCounterDigits), kCounterDigits, hlc.counter)) return invalid();
  hlc.node = std::string(text.substr(kWallDigits + 1 + kCounterDigits + 1));
  return hlc;
}

std::uint64_t HybridClock::physical() const {
  const auto p = static_cast<std::uint64_t>(std::max<std::int64_t>(physical_(), 0));
  return std::min(p, Hlc::kWallLimit - 1);
}

namespace {
constexpr std::uint32_t kCounterMax = 0xFFFF'FFFF;

// Counting on past the six-digit limit would break the text order; moving the
// wall time on by one millisecond keeps it. At the last valid millisecond
// there is nowhere to move to: the counter stops at its last six-digit value,
// since a seventh digit would make a text that no reader takes.
void bump(std::uint64_t& wall, std::uint32_t& counter) {
  if (counter < HybridClock::kCounterLimit) return;
  if (wall + 1 < Hlc::kWallLimit) {
    ++wall;
    counter = 0;
  } else {
    counter = HybridClock::kCounterLimit - 1;
  }
}

std::uint32_t next_counter(std::uint64_t c) {
  return c >= kCounterMax ? kCounterMax : static_cast<std::uint32_t>(c + 1);
}
}  // namespace

Hlc HybridClock::now() {
  const std::uint64_t p = physical();
  std::uint64_t wall;
  std::uint32_t counter;
  {
    std::lock_guard lock(mutex_);
    if (p > last_wall_) {
      wall = p;
      counter = 0;
    } else {
      wall = last_wall_;
      counter = next_counter(last_counter_);
      bump(wall, counter);
    }
    last_wall_ = wall;
    last_counter_ = counter;
  }
  return Hlc{node_, wall, counter};
}

void HybridClock::observe(const Hlc& remote) {
  if (remote.wall_ms >= Hlc::kWallLimit) return;
  const std::uint64_t p = physical();
  std::lock_guard lock(mutex_);
  const std::uint64_t m = std::max(p, last_wall_);
  std::uint64_t wall = std::max(m, remote.wall_ms);
  const bool remote_leads = remote.wall_ms >= m;
  // Counted in 64 bits so a remote counter at the 32-bit limit cannot wrap.
  std::uint64_t counter;
  if (wall == last_wall_)
    counter = (remote_leads ? std::max(last_counter_, remote.counter) : last_counter_) + std::uint64_t{1};
  else counter = remote_leads ? remote.counter + std::uint64_t{1} : 0;
  // A counter past the limit moves the wall on, or stops at the last
  // millisecond (bump).
  std::uint32_t c = static_cast<std::uint32_t>(std::min<std::uint64_t>(counter, kCounterLimit));
  bump(wall, c);
  last_wall_ = wall;
  last_counter_ = c;
}

}  // namespace cv::core
