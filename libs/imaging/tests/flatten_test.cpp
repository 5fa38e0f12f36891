/*
 * Checks flatten_on_white() on one row of pixels from opaque to clear.
 */
#include "cv/imaging/flatten.hpp"

#include <gtest/gtest.h>

namespace cv::imaging {
namespace {

TEST(FlattenOnWhite, BlendsEachChannelWithTruncation) {
  const Image image{5, 1, {10,  20,  30,  255,  // opaque: unchanged
                           10,  20,  30,  0,    // invisible: white
                           0,   255, 128, 128,  // half: (c*128 + 127*255) / 255
                           200, 200, 200, 100,  // 59525 / 255 = 233.4
                           1,   2,   3,   1}};
  // For 128 at alpha 128, (128*128 + 127*255) / 255 = 48769 / 255 gives 191. Every output alpha is
  // 255.
  EXPECT_EQ(
      flatten_on_white(image),
      (Image{5, 1, {10, 20, 30, 255, 255, 255, 255, 255, 127, 255, 191, 255, 233, 233, 233, 255, 254, 254, 254, 255}}));
}

}  // namespace
}  // namespace cv::imaging
