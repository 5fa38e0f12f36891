// Our own reader of Windows bitmaps: BITMAPINFOHEADER and its V2-V5
// extensions, 24 and 32 bits a pixel, uncompressed or with 8-bit bit fields,
// rows bottom-up (positive height) or top-down (negative height).
#include <bit>
#include <cstdint>
#include <span>

#include "codecs.hpp"

namespace cv::imaging::detail {
namespace {

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;

std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
         std::uint32_t{d[at + 3]} << 24;
}
std::uint16_t u16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

// One channel of a bit-fields pixel: where its eight bits sit. A mask of 0
// means the channel is absent.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  bool usable() const { return mask == 0 || (mask >> shift) == 0xffu; }
  std::uint8_t of(std::uint32_t pixel) const { return static_cast<std::uint8_t>((pixel & mask) >> shift); }
};

Channel channel(std::uint32_t mask) { return {mask, mask == 0 ? 0 : std::countr_zero(mask)}; }

}  // namespace

cv::expected<Image, ImageError> decode_bitmap(std::span<const std::uint8_t> dib, std::uint64_t pixels,
                                              const Limits& limits) {
  if (dib.size() < 4) return cv::unexpected(ImageError::Truncated);
  const std::uint32_t header_size = u32(dib, 0);
  if (header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 && header_size != 124)
    return cv::unexpected(header_size < 40 ? ImageError::Unsupported : ImageError::Malformed);
  if (dib.size() < header_size) return cv::unexpected(ImageError::Truncated);

  const auto width = static_cast<std::int32_t>(u32(dib, 4));
  const auto signed_height = static_cast<std::int32_t>(u32(dib, 8));
  const std::uint16_t planes = u16(dib, 12);
  const std::uint16_t bits = u16(dib, 14);
  const std::uint32_t compression = u32(dib, 16);
  const std::uint32_t colours_used = u32(dib, 32);
  if (planes != 1 || width <= 0 || signed_height == 0) return cv::unexpected(ImageError::Malformed);
  const bool top_down = signed_height < 0;
  const std::int64_t height64 = top_down ? -std::int64_t{signed_height} : std::int64_t{signed_height};
  if (height64 > UINT32_MAX) return cv::unexpected(ImageError::TooLarge);
  const Size size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height64)};

  if (bits != 24 && bits != 32) return cv::unexpected(ImageError::Unsupported);
  if (compression != kRgb && !(compression == kBitFields && bits == 32)) return cv::unexpected(ImageError::Unsupported);

  // Checked before anything is read past the header or allocated.
  if (!limits.admits(size)) return cv::unexpected(ImageError::TooLarge);

  std::uint64_t header_end = header_size;
  Channel red = channel(0x00ff0000u), green = channel(0x0000ff00u), blue = channel(0x000000ffu), alpha;
  if (compression == kBitFields) {
    // A plain info header is followed by its three masks; the longer ones
    // hold them (and, from V3 on, the alpha mask) within.
    if (header_size == 40) {
      header_end += 12;
      if (dib.size() < header_end) return cv::unexpected(ImageError::Truncated);
    }
    red = channel(u32(dib, 40));
    green = channel(u32(dib, 44));
    blue = channel(u32(dib, 48));
    if (header_size >= 56) alpha = channel(u32(dib, 52));
    if (!red.usable() || !green.usable() || !blue.usable() || !alpha.usable())
      return cv::unexpected(ImageError::Unsupported);
  }
  header_end += std::uint64_t{colours_used} * 4;
  if (pixels == 0) pixels = header_end;
  if (pixels < header_size) return cv::unexpected(ImageError::Malformed);

  const std::uint64_t bytes_per_pixel = bits / 8u;
  const std::uint64_t stride = (std::uint64_t{size.width} * bits + 31) / 32 * 4;
  const std::uint64_t row_bytes = std::uint64_t{size.width} * bytes_per_pixel;
  // The last row's padding may be missing; some writers leave it out.
  const std::uint64_t needed = pixels + stride * (size.height - 1) + row_bytes;
  if (needed > dib.size()) return cv::unexpected(ImageError::Truncated);

  Image image{size.width, size.height, {}};
  image.rgba.resize(std::size_t{size.width} * size.height * 4);
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const std::uint32_t source_row = top_down ? y : size.height - 1 - y;
    const std::uint8_t* in = dib.data() + pixels + stride * source_row;
    std::uint8_t* out = image.rgba.data() + std::size_t{y} * size.width * 4;
    for (std::uint32_t x = 0; x < size.width; ++x, in += bytes_per_pixel, out += 4) {
      if (bits == 24) {
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 0xff;
        continue;
      }
      const std::uint32_t pixel = u32(std::span(in, 4), 0);
      if (compression == kRgb) {
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
        any_alpha = any_alpha || in[3] != 0;
      } else {
        out[0] = red.of(pixel), out[1] = green.of(pixel), out[2] = blue.of(pixel);
        out[3] = alpha.mask == 0 ? std::uint8_t{0xff} : alpha.of(pixel);
      }
    }
  }
  // The fourth byte of an uncompressed 32-bit pixel is reserved; writers that
  // leave it 0 throughout mean an opaque picture, not an invisible one.
  if (bits == 32 && compression == kRgb && !any_alpha)
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 0xff;
  return image;
}

}  // namespace cv::imaging::detail
