// The colours the tray pictures share, so the usage ring and the system bars
// read the same: red, amber and green by load, on a faint white track.
#pragma once

#include <cstdint>

namespace cv::app::tray_palette {

struct Rgba {
  std::uint8_t r, g, b, a;
};

inline constexpr Rgba kRed{0xef, 0x44, 0x44, 0xff};
inline constexpr Rgba kAmber{0xf5, 0x9e, 0x0b, 0xff};
inline constexpr Rgba kGreen{0x22, 0xc5, 0x5e, 0xff};
inline constexpr Rgba kTrack{0xff, 0xff, 0xff, 0x46};

}  // namespace cv::app::tray_palette
