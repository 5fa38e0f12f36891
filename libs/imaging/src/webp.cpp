// WebP through libwebp: the bitstream's features give the size, which is
// checked before the decoder writes straight into our pixel buffer as
// straight (not premultiplied) RGBA.
#include <webp/decode.h>

#include "codecs.hpp"

namespace cv::imaging::detail {
namespace {

ImageError error_of(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return ImageError::Truncated;
    case VP8_STATUS_UNSUPPORTED_FEATURE: return ImageError::Unsupported;
    case VP8_STATUS_OUT_OF_MEMORY: return ImageError::TooLarge;
    default: return ImageError::Malformed;
  }
}

}  // namespace

cv::expected<Image, ImageError> decode_webp(std::span<const std::uint8_t> data, const Limits& limits) {
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) return cv::unexpected(ImageError::Unsupported);
  const VP8StatusCode features = WebPGetFeatures(data.data(), data.size(), &config.input);
  if (features != VP8_STATUS_OK) return cv::unexpected(error_of(features));
  // Animations would need the demuxer; we take stills only.
  if (config.input.has_animation) return cv::unexpected(ImageError::Unsupported);
  if (config.input.width <= 0 || config.input.height <= 0) return cv::unexpected(ImageError::Malformed);
  const Size size{static_cast<std::uint32_t>(config.input.width), static_cast<std::uint32_t>(config.input.height)};
  if (!limits.admits(size)) return cv::unexpected(ImageError::TooLarge);

  Image image{size.width, size.height, {}};
  image.rgba.resize(std::size_t{size.width} * size.height * 4);
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.rgba.data();
  config.output.u.RGBA.stride = static_cast<int>(size.width * 4);
  config.output.u.RGBA.size = image.rgba.size();
  const VP8StatusCode decoded = WebPDecode(data.data(), data.size(), &config);
  WebPFreeDecBuffer(&config.output);  // external memory: releases nothing of ours
  if (decoded != VP8_STATUS_OK) return cv::unexpected(error_of(decoded));
  return image;
}

}  // namespace cv::imaging::detail
