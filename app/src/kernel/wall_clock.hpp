// The wall time the program stamps on what it shows and sends (Unix
// milliseconds). The program reads the system's clock; tests hand the state a
// ManualWallClock, so they can assert exact times.
#pragma once

#include <atomic>
#include <cstdint>

#include "cv/core/clock.hpp"

namespace cv::app {

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::int64_t now_ms() const = 0;
};

class SystemWallClock final : public WallClock {
 public:
  std::int64_t now_ms() const override { return core::now_ms(); }
};

// A clock that stands still until set or advanced.
class ManualWallClock final : public WallClock {
 public:
  explicit ManualWallClock(std::int64_t start_ms) : now_(start_ms) {}
  std::int64_t now_ms() const override { return now_.load(); }
  void set(std::int64_t ms) { now_.store(ms); }
  void advance(std::int64_t by_ms) { now_.fetch_add(by_ms); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace cv::app
