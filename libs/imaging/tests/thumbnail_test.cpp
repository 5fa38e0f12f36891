/*
 * Follows a thumbnail from its size to its pixels: fitting a picture into a box, averaging source
 * pixels into it, scaling to an exact target, and doing it all straight from encoded data.
 * Expected pixels are worked out by hand and compared exactly, except after decoding, where JPEG
 * loss calls for a tolerance. Fitting never enlarges, while a plain resize does, and both report
 * an empty target as an invalid image.
 */
#include "cv/imaging/thumbnail.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "jpeg_samples.hpp"

namespace cv::imaging {
namespace {

TEST(FitWithin, TakesTheLargestSizeThatKeepsTheAspect) {
  struct Case {
    std::string name;
    Size image, box, fit;
  };
  // The tighter side sets the scale: 1920 x 1080 shrinks by 256 / 1920 to 256 x 144. The other
  // side rounds to nearest, so 10 x 256 / 300 = 8.53 gives 9, but it never drops below 1: 3 x 100
  // / 1000 = 0.3 still gives 1. A zero side in either the picture or the box gives 0 x 0.
  const Case cases[] = {
      {"a screenshot into a square", {1920, 1080}, {256, 256}, {256, 144}},
      {"a portrait into a square", {3000, 4000}, {256, 256}, {192, 256}},
      {"the same ratio fills the box", {4000, 3000}, {400, 300}, {400, 300}},
      {"a wide box bounds by height", {1000, 1000}, {300, 100}, {100, 100}},
      {"the short side rounds to nearest", {1000, 3}, {100, 100}, {100, 1}},
      {"a hair keeps at least one pixel", {10000, 1}, {100, 100}, {100, 1}},
      {"a picture that fits is not enlarged", {16, 16}, {256, 256}, {16, 16}},
      {"a picture exactly the box stays", {256, 256}, {256, 256}, {256, 256}},
      {"one side over is enough to shrink", {300, 10}, {256, 256}, {256, 9}},
      {"an empty box fits nothing", {10, 10}, {0, 10}, {0, 0}},
      {"an empty picture fits nothing", {0, 10}, {10, 10}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_within(c.image, c.box), c.fit) << c.name;
}

Image filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  Image image{w, h, {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) image.rgba.insert(image.rgba.end(), px.begin(), px.end());
  return image;
}

TEST(Thumbnail, AveragesTheAreaEachPixelCovers) {
  struct Case {
    std::string name;
    Image image;
    Size box;
    Image thumbnail;
  };
  // Each result is a mean weighted by covered area, and colour also by alpha. Of the four pixels,
  // red is 355 / 4 = 88.75, so 89, and blue 255 / 4 = 63.75, so 64. Beside a transparent pixel red
  // stays 255 while alpha halves to 128. With three columns into two, each result covers one and a
  // half: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) / 1.5 = 150.
  const Case cases[] = {
      {"one colour stays that colour",
       filled(300, 200, {10, 200, 30, 255}),
       {30, 30},
       filled(30, 20, {10, 200, 30, 255})},
      {"four pixels become their mean",
       {2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 100, 0, 0, 255, 0, 100, 0, 255}},
       {1, 1},
       {1, 1, {89, 89, 64, 255}}},
      {"a transparent pixel lends no colour", {2, 1, {255, 0, 0, 255, 0, 0, 255, 0}}, {1, 1}, {1, 1, {255, 0, 0, 128}}},
      {"three columns into two share the middle one",
       {3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}},
       {2, 2},
       {2, 1, {30, 30, 30, 255, 150, 150, 150, 255}}},
      {"a picture that fits comes back as it is", filled(4, 4, {1, 2, 3, 4}), {8, 8}, filled(4, 4, {1, 2, 3, 4})},
  };
  for (const auto& c : cases) {
    const auto thumb = thumbnail(c.image, c.box);
    ASSERT_TRUE(thumb.has_value()) << c.name;
    EXPECT_EQ(*thumb, c.thumbnail) << c.name;
  }
}

TEST(Thumbnail, RefusesImagesWhosePixelsDoNotMatchTheirSizes) {
  EXPECT_EQ(thumbnail({2, 2, {1, 2, 3, 4}}, {1, 1}).error(), ImageError::InvalidImage);
  EXPECT_EQ(thumbnail({0, 0, {}}, {1, 1}).error(), ImageError::InvalidImage);
  // The image is sound here, but an empty box leaves a thumbnail of no pixels, which is refused
  // rather than returned empty.
  EXPECT_EQ(thumbnail(filled(2, 2, {0, 0, 0, 0}), {0, 0}).error(), ImageError::InvalidImage);
}

TEST(Resize, ScalesToExactlyTheTargetInBothDirections) {
  struct Case {
    std::string name;
    Image image;
    Size target;
    Image resized;
  };
  // Enlarging uses the same area rule, so doubling repeats pixels instead of blending them. From
  // two columns to three, each result covers two thirds of a source column; the middle one takes a
  // third from each side, and the mean of 0 and 200 is 100.
  const Case cases[] = {
      {"one pixel fills a larger picture", {1, 1, {9, 8, 7, 255}}, {3, 2}, filled(3, 2, {9, 8, 7, 255})},
      {"each pixel is doubled across",
       {2, 1, {0, 0, 0, 255, 250, 250, 250, 255}},
       {4, 1},
       {4, 1, {0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 250, 255, 250, 250, 250, 255}}},
      {"a target between covers two pixels",
       {2, 1, {0, 0, 0, 255, 200, 200, 200, 255}},
       {3, 1},
       {3, 1, {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255}}},
      {"wider and shorter at once", filled(2, 4, {5, 6, 7, 255}), {6, 1}, filled(6, 1, {5, 6, 7, 255})},
  };
  for (const auto& c : cases) {
    const auto resized = resize(c.image, c.target);
    ASSERT_TRUE(resized.has_value()) << c.name;
    EXPECT_EQ(*resized, c.resized) << c.name;
  }
  EXPECT_EQ(resize(filled(2, 2, {0, 0, 0, 0}), {0, 3}).error(), ImageError::InvalidImage);
}

Image transposed(const Image& image) {
  // The sides swap, so a row of the result is image.height pixels long and source column x becomes
  // row x.
  Image out{image.height, image.width, std::vector<std::uint8_t>(image.rgba.size())};
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x)
      for (std::size_t c = 0; c < 4; ++c)
        out.rgba[(std::size_t{x} * image.height + y) * 4 + c] = image.rgba[(std::size_t{y} * image.width + x) * 4 + c];
  return out;
}

// A tall strip is scaled down its length first and a wide one across first,
// so neither needs floats for every source row; the order must not show.
TEST(Resize, TheOrderOfThePassesDoesNotShow) {
  Image tall{2, 8, {}};
  // Pixel i, counted row by row, has red 8i and green 4i; the largest is 120, so nothing wraps in
  // a byte.
  for (std::uint8_t i = 0; i < 16; ++i)
    tall.rgba.insert(tall.rgba.end(), {std::uint8_t(i * 8), std::uint8_t(i * 4), 0, 255});
  const auto down_first = resize(tall, {1, 2});
  const auto across_first = resize(transposed(tall), {2, 1});
  ASSERT_TRUE(down_first && across_first);
  EXPECT_EQ(*down_first, transposed(*across_first));
  // Each result pixel averages two columns by four rows. Pixels 0 to 7 have a mean index of 3.5,
  // giving 28 and 14; pixels 8 to 15 have 11.5, giving 92 and 46. The means are whole numbers, so
  // rounding cannot blur the comparison.
  EXPECT_EQ(down_first->rgba, (std::vector<std::uint8_t>{28, 14, 0, 255, 92, 46, 0, 255}));
}

TEST(DecodeThumbnail, GivesTheFitOfEveryFormat) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> data;
    Size box, size;
  };
  // A reduced JPEG decode must still cover the fitted size: an eighth of 640 x 480 is 80 x 60,
  // enough for 64 x 48. For 300 x 225 a quarter, 160 x 120, would be too small, so a half, 320 x
  // 240, is needed.
  const Case cases[] = {
      {"a JPEG decoded at an eighth", samples::solid_jpeg(640, 480, 200, 100, 50), {64, 64}, {64, 48}},
      {"a JPEG decoded at a half", samples::solid_jpeg(640, 480, 200, 100, 50), {300, 300}, {300, 225}},
      {"a JPEG already within the box", samples::solid_jpeg(40, 30, 200, 100, 50), {64, 64}, {40, 30}},
      {"a PNG", *encode_png(filled(640, 480, {200, 100, 50, 255})), {64, 64}, {64, 48}},
  };
  for (const auto& c : cases) {
    const auto thumb = decode_thumbnail(c.data, Limits{}, c.box);
    ASSERT_TRUE(thumb.has_value()) << c.name;
    EXPECT_EQ(thumb->size(), c.size) << c.name;
    // JPEG does not keep colours exactly, so red may be off by up to 3; the lossless PNG shares
    // the same tolerance.
    EXPECT_NEAR(thumb->rgba[0], 200, 3) << c.name;
    EXPECT_EQ(thumb->rgba[3], 255) << c.name;
  }
  // The limits still apply to the whole picture, not to its scaled decode.
  EXPECT_EQ(decode_thumbnail(samples::solid_jpeg(640, 480, 1, 2, 3), {639, 480, 1 << 20, 1 << 22}, {64, 64}).error(),
            ImageError::TooLarge);
}

}  // namespace
}  // namespace cv::imaging
