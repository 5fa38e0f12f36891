// Feeds arbitrary bytes to the picture decoders, as a file told by its
// signature and as a clipboard DIB, under small limits. Any decode may fail,
// but only as an error value with a text; a decoded picture has exactly its
// sizes' pixels, encodes to a PNG that decodes to the same picture, and
// scales into a thumbnail box.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/imaging/thumbnail.hpp"

namespace {

using namespace cv::imaging;

void check(bool holds) {
  if (!holds) std::abort();
}

const Limits kLimits{1024, 1024, 1 << 18, 1 << 20};

void decoded(const cv::expected<Image, ImageError>& image) {
  if (!image) {
    check(!text(image.error()).empty());
    return;
  }
  check(image->width > 0 && image->height > 0 && kLimits.admits(image->size()));
  check(image->rgba.size() == std::size_t{image->width} * image->height * 4);
  const auto png = encode_png(*image);
  check(png.has_value());
  const auto again = decode(*png, kLimits);
  check(again.has_value() && *again == *image);
  const auto thumb = thumbnail(*image, {32, 32});
  check(thumb.has_value() && thumb->size() == fit_within(image->size(), {32, 32}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  decoded(decode(bytes, kLimits));
  decoded(decode_dib(bytes, kLimits));
  // The scaled decode of a thumbnail fails exactly when the whole one does.
  const auto thumb = decode_thumbnail(bytes, kLimits, {16, 16});
  check(thumb.has_value() == decode(bytes, kLimits).has_value());
  if (thumb) check(thumb->rgba.size() == std::size_t{thumb->width} * thumb->height * 4);
  return 0;
}
