/*
 * Pins down the wording of each listed error and the size check that keeps a picture within its
 * limits. Both tests walk a table of cases with EXPECT, so one failing row does not hide the rows
 * after it.
 */
#include "cv/imaging/image.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cv::imaging {
namespace {

TEST(ImageError, EachVariantHasItsOwnText) {
  struct Case {
    ImageError error;
    std::string_view text;
  };
  const Case cases[] = {
      {ImageError::UnknownFormat, "the data is not a picture in a known format"},
      {ImageError::Truncated, "the picture data ends early"},
      {ImageError::Malformed, "the picture data is malformed"},
      {ImageError::Unsupported, "the picture uses a variant of its format that is not supported"},
      {ImageError::TooLarge, "the picture is larger than allowed"},
      {ImageError::InvalidImage, "the image's pixels do not match its sizes"},
      {ImageError::EncodeFailed, "the picture could not be encoded"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.error), c.text);
}

TEST(Limits, AdmitWhatIsWithinEveryBound) {
  struct Case {
    std::string name;
    Limits limits;
    Size size;
    bool admitted;
  };
  // The bounds are columns, rows, pixels and bytes, each inclusive, at four bytes a pixel: 100 x
  // 50 is 5000 pixels and 20000 bytes. Multiplied in 32 bits, the widest sides would wrap to 1
  // pixel and pass; in 64 bits they exceed the byte bound. 8192 x 16384 x 4 is exactly 512 MiB.
  const Case cases[] = {
      {"a size at every bound", {100, 50, 5000, 20000}, {100, 50}, true},
      {"one column over the width", {100, 50, 5000, 20000}, {101, 50}, false},
      {"one row over the height", {100, 50, 5000, 20000}, {100, 51}, false},
      {"one pixel over the count", {100, 50, 4999, 20000}, {100, 50}, false},
      {"a byte over the memory", {100, 50, 5000, 19999}, {100, 50}, false},
      {"the widest sides multiply without overflow",
       {UINT32_MAX, UINT32_MAX, UINT64_MAX, UINT64_MAX / 8},
       {UINT32_MAX, UINT32_MAX},
       false},
      {"the clipboard's 512 MiB take a 8192 x 16384 picture", Limits{}, {8192, 16384}, true},
      {"the clipboard's 512 MiB refuse 30000 x 30000", Limits{}, {30000, 30000}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.limits.admits(c.size), c.admitted) << c.name;
}

}  // namespace
}  // namespace cv::imaging
