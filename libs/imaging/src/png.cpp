// PNG through libpng's simplified interface. libpng reports errors by
// longjmp; that interface catches its own jump inside libpng's frames and
// hands back a failure with a message, so no jump crosses our code.
#include <png.h>

#include <cstring>
#include <memory>

#include "codecs.hpp"
#include "cv/imaging/encode.hpp"

namespace cv::imaging {
namespace detail {
namespace {

struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// libpng's text for data that stops short; anything else it refuses is a
// malformed picture to us.
ImageError read_failure(const png_image& image) {
  return std::strstr(image.message, "beyond end") != nullptr ? ImageError::Truncated : ImageError::Malformed;
}

}  // namespace

cv::expected<Image, ImageError> decode_png(std::span<const std::uint8_t> data, const Limits& limits) {
  PngImage png;
  // Reads the signature and the header chunk only.
  if (png_image_begin_read_from_memory(&png.image, data.data(), data.size()) == 0)
    return cv::unexpected(read_failure(png.image));
  const Size size{png.image.width, png.image.height};
  if (!limits.admits(size)) return cv::unexpected(ImageError::TooLarge);

  png.image.format = PNG_FORMAT_RGBA;
  Image image{size.width, size.height, {}};
  image.rgba.resize(std::size_t{size.width} * size.height * 4);
  const auto stride = static_cast<png_int_32>(size.width * 4);
  if (png_image_finish_read(&png.image, nullptr, image.rgba.data(), stride, nullptr) == 0)
    return cv::unexpected(read_failure(png.image));
  return image;
}

}  // namespace detail

cv::expected<std::vector<std::uint8_t>, ImageError> encode_png(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::uint64_t{image.width} * image.height * 4 ||
      image.width > PNG_UINT_31_MAX / 4 || image.height > PNG_UINT_31_MAX)
    return cv::unexpected(ImageError::InvalidImage);
  detail::PngImage png;
  png.image.width = image.width;
  png.image.height = image.height;
  png.image.format = PNG_FORMAT_RGBA;
  const auto stride = static_cast<png_int_32>(image.width * 4);
  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&png.image, nullptr, &size, 0, image.rgba.data(), stride, nullptr) == 0)
    return cv::unexpected(ImageError::EncodeFailed);
  std::vector<std::uint8_t> out(size);
  if (png_image_write_to_memory(&png.image, out.data(), &size, 0, image.rgba.data(), stride, nullptr) == 0)
    return cv::unexpected(ImageError::EncodeFailed);
  out.resize(size);
  return out;
}

}  // namespace cv::imaging
