/*
 * Checks the conversion of a bare bitmap into a BMP file, which puts a 14-byte file header before
 * the unchanged input. The point of interest is the pixel offset in that header, worked out from
 * the fields that info_header fills in and read back with u32_at.
 */
#include "cv/platform/dib.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The size the header claims and the real length are separate parameters, so a case can claim more
// than its bytes hold.
Bytes info_header(std::uint32_t size, std::uint16_t bits, std::uint32_t compression, std::uint32_t colours_used,
                  std::size_t total) {
  Bytes dib(total, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, size);
  dib[14] = static_cast<std::uint8_t>(bits);
  dib[15] = static_cast<std::uint8_t>(bits >> 8);
  put32(16, compression);
  put32(32, colours_used);
  return dib;
}

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  // Each byte is widened to an unsigned 32-bit value before the shift; as a plain int, a top byte
  // of 128 or more would reach the sign bit.
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

TEST(DibToBmp, FileHeaderCountsHeaderPaletteAndMasks) {
  struct Case {
    std::string name;
    Bytes dib;
    std::uint32_t pixel_offset;
  };
  // The offset is 14 + header + palette + masks, at four bytes for each palette entry or mask: 14
  // + 40 + 256 * 4 = 1078 and 14 + 40 + 3 * 4 = 66. The sum is kept in 32 bits, so 14 + 0xffffffff
  // comes out as 13.
  const Case cases[] = {
      {"8 bits and 0 colours used: a full palette", info_header(40, 8, 0, 0, 40), 1078},
      {"32 bits with bit fields: three masks", info_header(40, 32, 3, 0, 52), 66},
      {"1 bit: two palette entries", info_header(40, 1, 0, 0, 48), 14 + 40 + 8},
      {"4 bits: sixteen palette entries", info_header(40, 4, 0, 0, 104), 14 + 40 + 64},
      {"colours used say the palette's length", info_header(40, 8, 0, 2, 48), 14 + 40 + 8},
      {"24 bits: no palette", info_header(40, 24, 0, 0, 44), 54},
      {"a version 5 header holds its masks within", info_header(124, 32, 3, 0, 128), 14 + 124},
      {"a header size beyond 32 bits wraps", info_header(0xffffffff, 32, 0, 0, 40), 13},
  };
  for (const auto& c : cases) {
    const auto bmp = dib_to_bmp(c.dib);
    ASSERT_TRUE(bmp) << c.name;
    EXPECT_EQ((*bmp)[0], 'B') << c.name;
    EXPECT_EQ((*bmp)[1], 'M') << c.name;
    EXPECT_EQ(u32_at(*bmp, 2), c.dib.size() + 14) << c.name;
    EXPECT_EQ(u32_at(*bmp, 6), 0u) << c.name;
    EXPECT_EQ(u32_at(*bmp, 10), c.pixel_offset) << c.name;
    EXPECT_EQ(Bytes(bmp->begin() + 14, bmp->end()), c.dib) << c.name;
  }
}

TEST(DibToBmp, FewerThanFortyBytesGiveNothing) {
  EXPECT_TRUE(dib_to_bmp(info_header(40, 24, 0, 0, 40)).has_value());
  // One byte short of the 40-byte info header.
  EXPECT_FALSE(dib_to_bmp(Bytes(39, 0)).has_value());
  EXPECT_FALSE(dib_to_bmp(Bytes{}).has_value());
}

}  // namespace
}  // namespace cv::platform
