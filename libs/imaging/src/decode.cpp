#include "cv/imaging/decode.hpp"

#include <algorithm>
#include <array>

#include "codecs.hpp"

namespace cv::imaging {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kBmpFileHeader = 14;

bool starts_with(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

std::optional<Format> sniff(std::span<const std::uint8_t> data) {
  if (starts_with(data, kPngSignature)) return Format::Png;
  if (data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return Format::Jpeg;
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') return Format::Bmp;
  return std::nullopt;
}

cv::expected<Image, ImageError> decode(std::span<const std::uint8_t> data, const Limits& limits) {
  const auto format = sniff(data);
  if (!format) return cv::unexpected(ImageError::UnknownFormat);
  switch (*format) {
    case Format::Png: return detail::decode_png(data, limits);
    case Format::Jpeg: return detail::decode_jpeg(data, limits);
    case Format::Bmp: {
      if (data.size() < kBmpFileHeader) return cv::unexpected(ImageError::Truncated);
      // The file header's offset counts from the file's start; the bitmap
      // reader counts from the info header that follows it.
      const std::uint32_t offset = std::uint32_t{data[10]} | std::uint32_t{data[11]} << 8 |
                                   std::uint32_t{data[12]} << 16 | std::uint32_t{data[13]} << 24;
      if (offset < kBmpFileHeader) return cv::unexpected(ImageError::Malformed);
      return detail::decode_bitmap(data.subspan(kBmpFileHeader), offset - kBmpFileHeader, limits);
    }
  }
  return cv::unexpected(ImageError::UnknownFormat);
}

cv::expected<Image, ImageError> decode_dib(std::span<const std::uint8_t> data, const Limits& limits) {
  return detail::decode_bitmap(data, 0, limits);
}

}  // namespace cv::imaging
