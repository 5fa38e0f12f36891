/*
 * Checks that encode_png() loses nothing, by decoding its output and comparing whole images, and
 * that it refuses images whose byte count or sides are invalid.
 */
#include "cv/imaging/encode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cv/imaging/decode.hpp"

namespace cv::imaging {
namespace {

// Fills all four channels, alpha included, with bytes that wrap modulo 256: i = 40 gives 280 + 8 =
// 288, stored as 32.
Image gradient(std::uint32_t width, std::uint32_t height) {
  Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
  return image;
}

TEST(EncodePng, DecodesBackToTheSamePixels) {
  struct Case {
    std::string name;
    Image image;
  };
  // Alpha 1 is the hard case: premultiplying 200 by 1/255 would leave 0 or 1, and the colour could
  // not be recovered.
  const Case cases[] = {
      {"one transparent pixel", {1, 1, {0, 0, 0, 0}}},
      {"colour under partial alpha is kept straight", {2, 1, {200, 100, 50, 1, 1, 2, 3, 254}}},
      {"a wide strip", gradient(1000, 1)},
      {"a tall strip", gradient(1, 1000)},
      {"a square of every byte value", gradient(64, 64)},
  };
  for (const auto& c : cases) {
    const auto png = encode_png(c.image);
    ASSERT_TRUE(png.has_value()) << c.name;
    EXPECT_EQ(sniff(*png), Format::Png) << c.name;
    const auto back = decode(*png, Limits{});
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(*back, c.image) << c.name;
  }
}

TEST(EncodePng, RefusesImagesWhosePixelsDoNotMatchTheirSizes) {
  struct Case {
    std::string name;
    Image image;
  };
  // A zero side is refused even though its empty buffer matches the size. A 1x1 image needs
  // exactly 4 bytes, so 3 and 5 both fail.
  const Case cases[] = {
      {"no pixels at all", {0, 0, {}}},
      {"a width of 0", {0, 1, {}}},
      {"a height of 0", {1, 0, {}}},
      {"a byte short", {1, 1, {1, 2, 3}}},
      {"a byte over", {1, 1, {1, 2, 3, 4, 5}}},
  };
  for (const auto& c : cases) {
    const auto png = encode_png(c.image);
    ASSERT_FALSE(png.has_value()) << c.name;
    EXPECT_EQ(png.error(), ImageError::InvalidImage) << c.name;
  }
}

}  // namespace
}  // namespace cv::imaging
