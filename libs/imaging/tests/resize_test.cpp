/*
 * Checks the size calculation that bounds a picture's longest side, then the Lanczos resampler
 * that scales pixels to a given size. The resampler tests use pictures whose outcome can be
 * reasoned out: one flat colour, a hard edge between transparent and opaque, and a single dark
 * line. The two functions are tested separately, so each target size for the resampler is written
 * by hand.
 */
#include "cv/imaging/resize.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace cv::imaging {
namespace {

Image solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> pixel) {
  Image image{width, height, {}};
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    image.rgba.insert(image.rgba.end(), pixel.begin(), pixel.end());
  return image;
}

TEST(FitLongestSide, ShrinksToTheBoundWithHalvesRoundedAway) {
  struct Case {
    std::string name;
    Size size;
    Size fitted;
  };
  // The longer side becomes 1600 and the other scales with it: 900 x 1600 / 1601 is 899.44, and
  // 2401 x 1600 / 3200 is 1200.5. The thread's 0.08 would round to 0 and is raised to 1, but a
  // picture without pixels gives 0 x 0.
  const Case cases[] = {
      {"a photograph shrinks to the bound", {4000, 3000}, {1600, 1200}},
      {"a side of 899.44 rounds down", {1601, 900}, {1600, 899}},
      {"a side of 1200.5 rounds up", {3200, 2401}, {1600, 1201}},
      {"a picture at the bound keeps its size", {1600, 900}, {1600, 900}},
      {"a small picture is never enlarged", {20, 10}, {20, 10}},
      {"a thread keeps at least one pixel", {1, 20000}, {1, 1600}},
      {"a tall one is bound by its height", {900, 3200}, {450, 1600}},
      {"no pixels", {0, 500}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_longest_side(c.size, 1600), c.fitted) << c.name;
}

TEST(ResizeLanczos3, KeepsFlatColourAndTakesNoColourFromTransparency) {
  const auto flat = resize_lanczos3(solid(40, 30, {12, 200, 99, 255}), {16, 12});
  ASSERT_TRUE(flat.has_value());
  // Exact equality means the filter's weights may not brighten or darken a flat area by even one
  // step.
  EXPECT_EQ(*flat, solid(16, 12, {12, 200, 99, 255}));

  // Left half invisible red, right half opaque blue: red must not bleed in.
  Image halves{40, 10, {}};
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 40; ++x)
      halves.rgba.insert(halves.rgba.end(),
                         {x < 20 ? std::uint8_t{255} : std::uint8_t{0}, 0, x < 20 ? std::uint8_t{0} : std::uint8_t{255},
                          x < 20 ? std::uint8_t{0} : std::uint8_t{255}});
  const auto small = resize_lanczos3(halves, {10, 5});
  ASSERT_TRUE(small.has_value());
  for (std::size_t i = 0; i < small->rgba.size(); i += 4) {
    // A fully transparent pixel shows no colour, so its red may be anything. In the others even a
    // trace of the invisible red fails the test, so colour has to be weighted by alpha.
    if (small->rgba[i + 3] == 0) continue;
    EXPECT_EQ(small->rgba[i], 0) << "pixel " << i / 4;
    EXPECT_EQ(small->rgba[i + 2], 255) << "pixel " << i / 4;
  }
  EXPECT_EQ(small->rgba[3], 0);            // far left stays transparent
  EXPECT_EQ(small->rgba[9 * 4 + 3], 255);  // far right stays opaque
}

TEST(ResizeLanczos3, AThinLineSurvivesHalving) {
  // A black line one pixel wide in white: halved, it stays a dark line and
  // the white far from it stays white.
  Image lined = solid(40, 4, {255, 255, 255, 255});
  // Blackens column 20 in every row and leaves alpha opaque.
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::size_t c = 0; c < 3; ++c) lined.rgba[(std::size_t{y} * 40 + 20) * 4 + c] = 0;
  const auto half = resize_lanczos3(lined, {20, 2});
  ASSERT_TRUE(half.has_value());
  // Output column 10 covers source columns 20 and 21, one black and one white. A plain mean would
  // be about 128, so 160 leaves room for the filter's wider reach.
  EXPECT_LT(half->rgba[10 * 4], 160);  // the line survives dark
  EXPECT_EQ(half->rgba[0], 255);
}

TEST(ResizeLanczos3, RefusesImagesThatDoNotHoldTheirPixels) {
  EXPECT_EQ(resize_lanczos3(Image{2, 2, {0, 0, 0}}, {1, 1}).error(), ImageError::InvalidImage);
  // The image is complete here; the target width of zero is what gets refused.
  EXPECT_EQ(resize_lanczos3(solid(2, 2, {0, 0, 0, 0}), {0, 1}).error(), ImageError::InvalidImage);
  EXPECT_EQ(resize_lanczos3(Image{}, {1, 1}).error(), ImageError::InvalidImage);
}

}  // namespace
}  // namespace cv::imaging
