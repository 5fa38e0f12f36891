/*
 * Encodes generated pictures as JPEG and checks the result by decoding it again, by comparing
 * sizes and bytes between runs, and by the error for bad input. The pictures come from a
 * fixed-seed generator, so each run sees the same pixels.
 */
#include "cv/imaging/jpeg_encode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cv/imaging/decode.hpp"

namespace cv::imaging {
namespace {

// Soft colour bands with some noise, as a photograph has.
Image photo(std::uint32_t width, std::uint32_t height, std::uint8_t alpha = 255) {
  Image image{width, height, {}};
  std::uint32_t noise = 1;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // Restarting from 1 in each call makes the noise depend only on the pixel's position in the
      // sequence, so two photos of one size differ in nothing but the alpha asked for.
      noise = noise * 1103515245u + 12345u;
      const std::uint32_t n = (noise >> 16) & 15;
      image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>((x * 255 / width + n) & 255),
                                           static_cast<std::uint8_t>((y * 255 / height + n) & 255),
                                           static_cast<std::uint8_t>(128 + n), alpha});
    }
  return image;
}

TEST(EncodeJpeg, DecodesBackCloseToThePicture) {
  const Image image = photo(64, 48);
  const auto jpeg = encode_jpeg(image, 82);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(sniff(*jpeg), Format::Jpeg);
  const auto back = decode(*jpeg, Limits{});
  ASSERT_TRUE(back.has_value());
  // The loop below indexes both buffers by the same i, so unequal sizes must end the test here.
  ASSERT_EQ(back->size(), image.size());
  long total = 0;
  for (std::size_t i = 0; i < image.rgba.size(); ++i) total += std::abs(back->rgba[i] - image.rgba[i]);
  // The mean runs over all four channels and the division drops the fraction: 64 x 48 x 4 is 12288
  // samples, so the total must stay below 98304.
  EXPECT_LT(total / static_cast<long>(image.rgba.size()), 8);
}

TEST(EncodeJpeg, QualityTradesSizeAndTheSameInputGivesTheSameBytes) {
  const Image image = photo(128, 128);
  const auto q82 = encode_jpeg(image, 82);
  const auto q100 = encode_jpeg(image, 100);
  ASSERT_TRUE(q82.has_value() && q100.has_value());
  EXPECT_LT(q82->size(), q100->size());
  EXPECT_EQ(*encode_jpeg(image, 82), *q82);
  // The alpha channel is not written.
  EXPECT_EQ(*encode_jpeg(photo(128, 128, 0), 82), *q82);
}

TEST(EncodeJpeg, RefusesWhatItCannotWrite) {
  EXPECT_EQ(encode_jpeg(Image{2, 2, {0, 0, 0}}, 82).error(), ImageError::InvalidImage);
  EXPECT_EQ(encode_jpeg(Image{}, 82).error(), ImageError::InvalidImage);
  EXPECT_EQ(encode_jpeg(photo(2, 2), 0).error(), ImageError::InvalidImage);
  EXPECT_EQ(encode_jpeg(photo(2, 2), 101).error(), ImageError::InvalidImage);
  // This image holds all its 262004 bytes and the quality is valid, so the width alone is at
  // fault: libjpeg takes sides up to 65500.
  EXPECT_EQ(encode_jpeg(Image{65501, 1, std::vector<std::uint8_t>(65501 * 4)}, 82).error(), ImageError::InvalidImage);
}

}  // namespace
}  // namespace cv::imaging
