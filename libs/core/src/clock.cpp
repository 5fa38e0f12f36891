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
// An unsigned decimal number with at most one leading "+", nothing else.
template <class U>
bool parse_unsigned(std::string_view part, U& out) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return false;
  for (char c : part)
    if (c < '0' || c > '9') return false;
  auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
  return ec == std::errc() && p == part.data() + part.size();
}
}  // namespace

Result<Hlc> Hlc::parse(std::string_view text) {
  auto invalid = [&] { return cv::unexpected(CoreError(CoreError::InvalidHlc{std::string(text)})); };
  const auto first = text.find('-');
  if (first == std::string_view::npos) return invalid();
  const auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return invalid();
  Hlc hlc;
  if (!parse_unsigned(text.substr(0, first), hlc.wall_ms)) return invalid();
  if (!parse_unsigned(text.substr(first + 1, second - first - 1), hlc.counter)) return invalid();
  if (hlc.wall_ms >= kWallLimit) return invalid();
  hlc.node = std::string(text.substr(second + 1));
  if (hlc.node.empty()) return invalid();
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
// there is nowhere to move to: the counter goes on, saturating.
void bump(std::uint64_t& wall, std::uint32_t& counter) {
  if (counter >= HybridClock::kCounterLimit && wall + 1 < Hlc::kWallLimit) {
    ++wall;
    counter = 0;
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
  // Below the last valid millisecond a counter past the limit moves the wall
  // on (bump); at it the counter keeps what it reached, saturated.
  const std::uint64_t cap = wall + 1 < Hlc::kWallLimit ? kCounterLimit : kCounterMax;
  std::uint32_t c = static_cast<std::uint32_t>(std::min<std::uint64_t>(counter, cap));
  bump(wall, c);
  last_wall_ = wall;
  last_counter_ = c;
}

}  // namespace cv::core
