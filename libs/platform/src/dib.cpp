/*
 * Puts the 14-byte BMP file header in front of a device-independent bitmap, which is copied
 * unchanged; the work lies in finding where the pixels start.
 */
#include "cv/platform/dib.hpp"

#include "little_endian.hpp"

namespace cv::platform {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

constexpr std::uint32_t kBitFields = 3;

}  // namespace

std::optional<std::vector<std::uint8_t>> dib_to_bmp(std::span<const std::uint8_t> dib) {
  if (dib.size() < 40) return std::nullopt;
  const std::uint32_t header_size = u32(dib, 0);
  const std::uint32_t bit_count = std::uint32_t{dib[14]} | std::uint32_t{dib[15]} << 8;
  const std::uint32_t compression = u32(dib, 16);
  const std::uint32_t colours_used = u32(dib, 32);
  std::uint64_t palette = 0;
  // A palette entry takes four bytes. A count of zero means the full table for depths up to 8
  // bits: at 8 bits, 4 << 8 = 1024 bytes.
  if (colours_used != 0) palette = std::uint64_t{colours_used} * 4;
  else if (bit_count <= 8) palette = std::uint64_t{4} << bit_count;
  // Only a 40-byte header is followed by three separate 4-byte colour masks; the larger headers
  // hold them inside.
  const std::uint64_t masks = header_size == 40 && compression == kBitFields ? 12 : 0;

  std::vector<std::uint8_t> bmp;
  bmp.reserve(14 + dib.size());
  bmp.push_back('B');
  bmp.push_back('M');
  put32(bmp, std::uint64_t{dib.size()} + 14);
  put32(bmp, 0);
  put32(bmp, 14 + std::uint64_t{header_size} + palette + masks);
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  return bmp;
}

}  // namespace cv::platform
