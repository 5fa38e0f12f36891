/*
 * Picks a decoder from the leading bytes of the data and hands over the whole span together with
 * the caller's limits. sniff() compares signatures and reads no further, so a match promises
 * nothing about the rest of the data; the decoder chosen reports what is wrong there. Bitmaps are
 * the exception to plain forwarding: their file header is taken off here, and both the file and
 * the clipboard path end in the same bitmap reader.
 */
#include "cv/imaging/decode.hpp"

#include <algorithm>
#include <array>

#include "codecs.hpp"

namespace cv::imaging {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 6> kGif87{'G', 'I', 'F', '8', '7', 'a'};
constexpr std::array<std::uint8_t, 6> kGif89{'G', 'I', 'F', '8', '9', 'a'};
constexpr std::array<std::uint8_t, 4> kRiff{'R', 'I', 'F', 'F'};
constexpr std::array<std::uint8_t, 4> kWebp{'W', 'E', 'B', 'P'};
constexpr std::array<std::array<std::uint8_t, 4>, 4> kTiffSignatures{
    {{'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}}};
constexpr std::size_t kBmpFileHeader = 14;

bool starts_with(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

std::optional<Format> sniff(std::span<const std::uint8_t> data) {
  if (starts_with(data, kPngSignature)) return Format::Png;
  if (data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return Format::Jpeg;
  // Two bytes are enough to be told as a bitmap, so decode() has to check for the full file header
  // itself before it reads the offset.
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') return Format::Bmp;
  if (starts_with(data, kGif87) || starts_with(data, kGif89)) return Format::Gif;
  // Bytes 4 to 7 lie between the two tags and are not compared. The size test comes first because
  // subspan(8) needs at least 8 bytes.
  if (data.size() >= 12 && starts_with(data, kRiff) && starts_with(data.subspan(8), kWebp)) return Format::Webp;
  // Classic and big TIFF, little and big endian.
  for (const auto& signature : kTiffSignatures)
    if (starts_with(data, signature)) return Format::Tiff;
  return std::nullopt;
}

cv::expected<Image, ImageError> decode(std::span<const std::uint8_t> data, const Limits& limits) {
  const auto format = sniff(data);
  if (!format) return cv::unexpected(ImageError::UnknownFormat);
  switch (*format) {
    case Format::Png: return detail::decode_png(data, limits);
    case Format::Jpeg: return detail::decode_jpeg(data, limits);
    case Format::Gif: return detail::decode_gif(data, limits);
    case Format::Webp: return detail::decode_webp(data, limits);
    case Format::Tiff: return detail::decode_tiff(data, limits);
    case Format::Bmp: {
      if (data.size() < kBmpFileHeader) return cv::unexpected(ImageError::Truncated);
      // The file header's offset counts from the file's start; the bitmap
      // reader counts from the info header that follows it.
      const std::uint32_t offset = std::uint32_t{data[10]} | std::uint32_t{data[11]} << 8 |
                                   std::uint32_t{data[12]} << 16 | std::uint32_t{data[13]} << 24;
      // Without this the unsigned subtraction below would wrap to a huge offset. An offset of 54
      // becomes 40, right behind a 40-byte info header; exactly 14 becomes 0, which the bitmap
      // reader takes as no offset given.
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
