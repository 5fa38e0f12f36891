// Feeds arbitrary bytes to the reader of clock texts, which other devices send
// with every note version. A text is read only in the one form the clock
// writes: whatever reads is exactly the text of what it read, so the order of
// such texts is the order of their values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cv/core/clock.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = cv::core::Hlc::parse(text);
  if (!parsed) return 0;
  if (parsed->text() != text || parsed->node.empty() || parsed->wall_ms >= cv::core::Hlc::kWallLimit ||
      parsed->counter >= cv::core::HybridClock::kCounterLimit)
    std::abort();
  return 0;
}
