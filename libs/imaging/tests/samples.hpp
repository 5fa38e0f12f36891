// Pictures built byte by byte for the tests, so each case shows exactly what
// a decoder is handed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cv::imaging::samples {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32_be(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Dib {
  std::uint32_t header_size = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks = {};  // written after a 40-byte header, or within a longer one
  Bytes pixels = {};                      // the rows as stored, padding included
};

// The info header, masks and pixel rows: what the clipboard calls a DIB.
inline Bytes dib(const Dib& d) {
  Bytes b;
  put32(b, d.header_size);
  put32(b, static_cast<std::uint32_t>(d.width));
  put32(b, static_cast<std::uint32_t>(d.height));
  put16(b, d.planes);
  put16(b, d.bits);
  put32(b, d.compression);
  put32(b, static_cast<std::uint32_t>(d.pixels.size()));
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  for (auto m : d.masks) put32(b, m);
  while (b.size() < d.header_size) b.push_back(0);
  b.insert(b.end(), d.pixels.begin(), d.pixels.end());
  return b;
}

// The same with the 14-byte file header in front, pixel offset right after
// the info header and masks.
inline Bytes bmp(const Dib& d) {
  const Bytes info = dib(d);
  Bytes b{'B', 'M'};
  put32(b, static_cast<std::uint32_t>(14 + info.size()));
  put32(b, 0);
  put32(b, static_cast<std::uint32_t>(14 + info.size() - d.pixels.size()));
  b.insert(b.end(), info.begin(), info.end());
  return b;
}

inline std::uint32_t crc32(const Bytes& b, std::size_t from) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = from; i < b.size(); ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A PNG signature, header chunk and an empty pixel data chunk: all a decoder
// reads before it needs memory for pixels.
inline Bytes png_without_pixels(std::uint32_t width, std::uint32_t height) {
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  put32_be(b, 13);
  const std::size_t chunk = b.size();
  for (char c : std::string("IHDR")) b.push_back(static_cast<std::uint8_t>(c));
  put32_be(b, width);
  put32_be(b, height);
  b.insert(b.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no filter method, not interlaced
  put32_be(b, crc32(b, chunk));
  put32_be(b, 0);
  const std::size_t data = b.size();
  for (char c : std::string("IDAT")) b.push_back(static_cast<std::uint8_t>(c));
  put32_be(b, crc32(b, data));
  return b;
}

}  // namespace cv::imaging::samples
