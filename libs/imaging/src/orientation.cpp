/*
 * Finds the EXIF orientation in JPEG or PNG bytes and turns the pixels to match it.
 * exif_orientation picks a container walker by signature; the walker finds the EXIF block and
 * hands its contents to orientation_in_tiff. Lengths and offsets from the data are checked against
 * the span before they are followed, and a missing or cut-off block gives nullopt.
 * apply_orientation is a separate step that takes the number found.
 */
#include "cv/imaging/orientation.hpp"

#include <array>
#include <cstddef>
#include <cstring>

namespace cv::imaging {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

// Callers must have checked that four bytes from at are present. The shifted bytes are widened
// first, as a byte of 0x80 or more shifted by 24 would overflow int.
std::uint32_t be32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The TIFF structure inside an EXIF block: a byte-order mark, the offset of
// the first directory, and 12-byte entries of tag, type, count and value.
std::optional<std::uint16_t> orientation_in_tiff(Bytes tiff) {
  if (tiff.size() < 8) return std::nullopt;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
  else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
  else return std::nullopt;
  const auto u16 = [&](std::size_t at) -> std::uint16_t {
    return little ? static_cast<std::uint16_t>(tiff[at] | tiff[at + 1] << 8)
                  : static_cast<std::uint16_t>(tiff[at] << 8 | tiff[at + 1]);
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? (std::uint32_t{tiff[at]} | std::uint32_t{tiff[at + 1]} << 8 | std::uint32_t{tiff[at + 2]} << 16 |
                     std::uint32_t{tiff[at + 3]} << 24)
                  : be32(tiff, at);
  };
  if (u16(2) != 42) return std::nullopt;
  // Held in 64 bits so that an offset near 2^32 cannot wrap in the additions below and slip past
  // the range checks.
  const std::uint64_t directory = u32(4);
  if (directory + 2 > tiff.size()) return std::nullopt;
  const std::uint16_t entries = u16(static_cast<std::size_t>(directory));
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = directory + 2 + i * 12;
    if (entry + 12 > tiff.size()) return std::nullopt;
    const auto at = static_cast<std::size_t>(entry);
    if (u16(at) != kOrientationTag) continue;
    if (u16(at + 2) != kShortType || u32(at + 4) != 1) return std::nullopt;
    // A 16-bit value sits in the first two of the four value bytes: big-endian 01 12 00 03 00 00
    // 00 01 00 06 00 00 gives 6. The number is not range-checked here; apply_orientation returns
    // the picture unchanged for anything outside 2 to 8.
    return u16(at + 8);
  }
  return std::nullopt;
}

std::optional<std::uint16_t> jpeg_orientation(Bytes data) {
  // Markers up to the first scan; EXIF lives in an APP1 segment near the start.
  std::size_t at = 2;
  while (at + 4 <= data.size()) {
    if (data[at] != 0xff) return std::nullopt;
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xda || marker == 0xd9) return std::nullopt;  // start of scan, end of image
    // The length counts its own two bytes but not the marker: 8 means 6 bytes of payload from at +
    // 4 and the next marker at at + 10. Below 2, length - 2 would wrap.
    const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
    if (length < 2 || at + 2 + length > data.size()) return std::nullopt;
    const Bytes segment = data.subspan(at + 4, length - 2);
    // APP1 also carries other data such as XMP, so the identifier decides, and segments without it
    // are skipped.
    if (marker == 0xe1 && segment.size() >= 6 && std::memcmp(segment.data(), "Exif\0\0", 6) == 0)
      return orientation_in_tiff(segment.subspan(6));
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> png_orientation(Bytes data) {
  std::size_t at = kPngSignature.size();
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes
  // surround the data.
  while (at + 12 <= data.size()) {
    const std::uint64_t length = be32(data, at);
    if (at + 12 + length > data.size()) return std::nullopt;
    const Bytes type = data.subspan(at + 4, 4);
    if (std::memcmp(type.data(), "eXIf", 4) == 0)
      return orientation_in_tiff(data.subspan(at + 8, static_cast<std::size_t>(length)));
    if (std::memcmp(type.data(), "IDAT", 4) == 0 || std::memcmp(type.data(), "IEND", 4) == 0) return std::nullopt;
    at += 12 + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> exif_orientation(std::span<const std::uint8_t> data) {
  if (data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return jpeg_orientation(data);
  if (data.size() >= kPngSignature.size() && std::memcmp(data.data(), kPngSignature.data(), kPngSignature.size()) == 0)
    return png_orientation(data);
  return std::nullopt;
}

Image apply_orientation(const Image& image, std::uint16_t orientation) {
  if (orientation < 2 || orientation > 8 || image.rgba.size() != std::uint64_t{image.width} * image.height * 4)
    return image;
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  const bool swaps = orientation >= 5;
  Image out{swaps ? h : w, swaps ? w : h, std::vector<std::uint8_t>(image.rgba.size())};
  // Where source pixel (x, y) lands, as out index = base + x * dx + y * dy:
  // the target position is affine in x and y for every orientation.
  const std::int64_t ow = out.width;
  const std::int64_t iw = w;
  const std::int64_t ih = h;
  // Signed because the steps can be negative. For w = 2, h = 3 and orientation 6, out is 3 wide,
  // base = 2, dx = 3 and dy = -1: (0, 0) goes to index 2, the top right, and (1, 2) to 2 + 3 - 2 =
  // 3, the start of the second row.
  std::int64_t base = 0, dx = 1, dy = ow;
  switch (orientation) {
    case 2: base = iw - 1, dx = -1, dy = ow; break;                   // (w-1-x, y)
    case 3: base = (ih - 1) * ow + iw - 1, dx = -1, dy = -ow; break;  // (w-1-x, h-1-y)
    case 4: base = (ih - 1) * ow, dx = 1, dy = -ow; break;            // (x, h-1-y)
    case 5: base = 0, dx = ow, dy = 1; break;                         // (y, x): turned clockwise, mirrored
    case 6: base = ih - 1, dx = ow, dy = -1; break;                   // (h-1-y, x): turned clockwise
    case 7: base = (iw - 1) * ow + ih - 1, dx = -ow, dy = -1; break;  // (h-1-y, w-1-x)
    default: base = (iw - 1) * ow, dx = -ow, dy = 1; break;           // 8, (y, w-1-x): turned anticlockwise
  }
  const std::uint8_t* src = image.rgba.data();
  std::uint8_t* dst = out.rgba.data();
  for (std::int64_t y = 0; y < ih; ++y) {
    std::int64_t at = base + y * dy;
    for (std::int64_t x = 0; x < iw; ++x, at += dx, src += 4) std::memcpy(dst + at * 4, src, 4);
  }
  return out;
}

}  // namespace cv::imaging
