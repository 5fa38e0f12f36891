// JPEG through libjpeg-turbo, by way of the C frames in jpeg_shim.c that
// contain its error jumps.
#include <memory>

#include "codecs.hpp"
#include "cv/imaging/thumbnail.hpp"
#include "jpeg_shim.h"

namespace cv::imaging::detail {
namespace {

struct Close {
  void operator()(cv_jpeg* jpeg) const { cv_jpeg_close(jpeg); }
};

// Running out of memory counts as TooLarge. CV_JPEG_OK is listed only to complete the switch:
// callers test for it first.
ImageError error_of(cv_jpeg_status status) {
  switch (status) {
    case CV_JPEG_TRUNCATED: return ImageError::Truncated;
    case CV_JPEG_UNSUPPORTED: return ImageError::Unsupported;
    case CV_JPEG_NO_MEMORY: return ImageError::TooLarge;
    case CV_JPEG_OK:
    case CV_JPEG_MALFORMED: break;
  }
  return ImageError::Malformed;
}

}  // namespace

cv::expected<Image, ImageError> decode_jpeg(std::span<const std::uint8_t> data, const Limits& limits, Size box) {
  cv_jpeg* opened = nullptr;
  Size size;
  if (const auto status = cv_jpeg_open(data.data(), data.size(), &opened, &size.width, &size.height);
      status != CV_JPEG_OK)
    return cv::unexpected(error_of(status));
  // Owns the handle from here on, so each later return closes it.
  const std::unique_ptr<cv_jpeg, Close> jpeg(opened);
  // Checked at full size, before any scaling, so a thumbnail decode refuses the same oversized
  // pictures as a whole one.
  if (!limits.admits(size)) return cv::unexpected(ImageError::TooLarge);
  unsigned denominator = 1;
  if (box.width != 0 && box.height != 0) {
    const Size fit = fit_within(size, box);
    // Strongest reduction first, with sides rounded up. For 1000 × 600 into a 200 × 200 box the
    // fit is 200 × 120: an eighth gives 125 × 75, too small, while a quarter gives 250 × 150 and
    // is taken.
    for (const unsigned d : {8u, 4u, 2u}) {
      if ((size.width + d - 1) / d >= fit.width && (size.height + d - 1) / d >= fit.height) {
        denominator = d;
        break;
      }
    }
  }
  // Must come before the allocation: the buffer and its row stride follow the scaled sides, not
  // those in the header.
  if (const auto status = cv_jpeg_scale(jpeg.get(), denominator, &size.width, &size.height); status != CV_JPEG_OK)
    return cv::unexpected(error_of(status));
  Image image{size.width, size.height, {}};
  image.rgba.resize(std::size_t{size.width} * size.height * 4);
  if (const auto status = cv_jpeg_read(jpeg.get(), image.rgba.data(), std::size_t{size.width} * 4);
      status != CV_JPEG_OK)
    return cv::unexpected(error_of(status));
  return image;
}

}  // namespace cv::imaging::detail
