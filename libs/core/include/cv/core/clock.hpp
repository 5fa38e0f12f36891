// Wall-clock time and the hybrid logical clock that orders note versions
// across devices.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "cv/core/error.hpp"

namespace cv::core {

// Milliseconds since 1970 (0 for any earlier time).
std::int64_t now_ms();

// A clock value. Its text form "{wall:013}-{counter:06}-{node}" orders
// versions when compared byte by byte, as long as the wall time has 13
// digits: a wall time at or past kWallLimit (the year 2286) is not a valid
// clock value.
struct Hlc {
  static constexpr std::uint64_t kWallLimit = 10'000'000'000'000;
  static constexpr std::size_t kWallDigits = 13;
  static constexpr std::size_t kCounterDigits = 6;

  std::string node;
  std::uint64_t wall_ms = 0;
  std::uint32_t counter = 0;

  std::string text() const;
  // Reads only the form text() writes for a valid value: 13 digits, "-", 6
  // digits, "-" and a node that is not empty. Anything else (a sign, more or
  // fewer digits, a wall time past 13 digits) is InvalidHlc.
  static Result<Hlc> parse(std::string_view text);

  friend bool operator==(const Hlc&, const Hlc&) = default;
  // The order of the text form (while it stays in its width).
  friend std::strong_ordering operator<=>(const Hlc& a, const Hlc& b) {
    if (auto c = a.wall_ms <=> b.wall_ms; c != 0) return c;
    if (auto c = a.counter <=> b.counter; c != 0) return c;
    return a.node.compare(b.node) <=> 0;
  }
};

class HybridClock {
 public:
  using PhysicalTime = std::function<std::int64_t()>;

  // The counter never reaches this: the text form has six counter digits, so
  // a seventh would sort wrongly. The clock moves its wall time one
  // millisecond ahead instead, which keeps every issued value above the last.
  static constexpr std::uint32_t kCounterLimit = 1'000'000;

  explicit HybridClock(std::string node, PhysicalTime physical = now_ms)
      : node_(std::move(node)), physical_(std::move(physical)) {}

  // The next local value, greater than every value issued or observed. Its
  // wall time stays below Hlc::kWallLimit: a physical time beyond counts as
  // the last valid millisecond, where the counter then goes on counting up
  // to 999,999, the last value of its six digits, and stays there.
  Hlc now();
  // Moves the clock past a value received from another device. A remote wall
  // time at or past Hlc::kWallLimit is invalid and not adopted: such a value
  // is ignored.
  void observe(const Hlc& remote);

  const std::string& node() const { return node_; }
  // The physical time the clock follows, in ms since 1970 (0 before): the
  // time that records stamped with this clock's versions also carry.
  std::int64_t wall_ms() const { return std::max<std::int64_t>(physical_(), 0); }

 private:
  std::uint64_t physical() const;

  std::string node_;
  PhysicalTime physical_;
  std::mutex mutex_;
  std::uint64_t last_wall_ = 0;
  std::uint32_t last_counter_ = 0;
};

}  // namespace cv::core
