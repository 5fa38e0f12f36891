/*
 * Checks a PNG encoder that gives up once its output would pass a byte bound. Its result has two
 * layers: the outer one carries an error for a bad image, the inner one is empty when the bound
 * was too small. The tests cover a lossless round trip, the exact edge of the bound and refused
 * images.
 */
#include "cv/imaging/png_capped.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "cv/imaging/decode.hpp"

namespace cv::imaging {
namespace {

Image noisy(std::uint32_t width, std::uint32_t height, bool transparent_corner) {
  Image image{width, height, {}};
  std::uint32_t state = 3;
  for (std::uint32_t i = 0; i < width * height; ++i) {
    state = state * 1664525u + 1013904223u;
    image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
                                         static_cast<std::uint8_t>(i), 255});
  }
  // Clears the first pixel's alpha but keeps its colour, (60, 187, 0), which must also survive the
  // round trip.
  if (transparent_corner) image.rgba[3] = 0;
  return image;
}

constexpr std::size_t kNoBound = std::numeric_limits<std::size_t>::max();

TEST(EncodePngWithin, DecodesBackToThePictureAndDropsOnlyAnOpaqueAlpha) {
  for (const bool transparent : {false, true}) {
    const Image image = noisy(33, 17, transparent);
    const auto png = encode_png_within(image, kNoBound);
    ASSERT_TRUE(png.has_value() && png->has_value()) << transparent;
    // Byte 25 follows the 8-byte signature, the chunk's length and type, the two sides and the bit
    // depth.
    EXPECT_EQ((**png)[25], transparent ? 6 : 2) << "colour type";  // RGBA or RGB in the header
    EXPECT_EQ(*decode(**png, Limits{}), image) << transparent;
  }
}

TEST(EncodePngWithin, StopsAtTheBound) {
  const Image image = noisy(64, 64, false);
  const auto whole = *encode_png_within(image, kNoBound);
  ASSERT_TRUE(whole.has_value());
  const std::size_t size = whole->size();
  // The bound is inclusive: exactly the picture's size succeeds and one byte less yields nothing,
  // which is not an error.
  EXPECT_EQ(*encode_png_within(image, size), whole);
  EXPECT_EQ(*encode_png_within(image, size - 1), std::nullopt);
  EXPECT_EQ(*encode_png_within(image, 10), std::nullopt);
  EXPECT_EQ(*encode_png_within(image, size), *encode_png_within(image, kNoBound));  // the same bytes every time
}

TEST(EncodePngWithin, RefusesImagesThatDoNotHoldTheirPixels) {
  EXPECT_EQ(encode_png_within(Image{2, 2, {1, 2, 3}}, kNoBound).error(), ImageError::InvalidImage);
  EXPECT_EQ(encode_png_within(Image{}, kNoBound).error(), ImageError::InvalidImage);
}

}  // namespace
}  // namespace cv::imaging
