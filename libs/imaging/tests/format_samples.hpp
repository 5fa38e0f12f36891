// GIF, WebP and TIFF pictures for the tests: GIF and WebP made by their own
// encoders, TIFF laid out byte by byte so each case shows what its header says.
#pragma once

#include <gif_lib.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cv/imaging/image.hpp"
#include "samples.hpp"

namespace cv::imaging::samples {

struct Gif {
  int screen_width = 2;
  int screen_height = 2;
  int left = 0, top = 0, width = 2, height = 2;
  std::vector<GifColorType> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::vector<GifPixelType> indices = {0, 1, 2, 3};  // rows top to bottom
  int transparent = NO_TRANSPARENT_COLOR;
  bool interlace = false;
  bool global_colours = true;
};

inline int append_output(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

inline Bytes gif(const Gif& g) {
  Bytes out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, append_output, &error);
  if (file == nullptr) std::abort();
  EGifSetGifVersion(file, true);
  ColorMapObject* colours = GifMakeMapObject(static_cast<int>(g.colours.size()), g.colours.data());
  EGifPutScreenDesc(file, g.screen_width, g.screen_height, 8, 0, g.global_colours ? colours : nullptr);
  if (g.transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, g.transparent};
    GifByteType extension[4];
    const size_t n = EGifGCBToExtension(&control, extension);
    EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), extension);
  }
  EGifPutImageDesc(file, g.left, g.top, g.width, g.height, g.interlace, g.global_colours ? nullptr : colours);
  // The encoder takes rows in the order they are stored.
  std::vector<int> rows;
  if (g.interlace) {
    for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
      for (int y = start; y < g.height; y += step) rows.push_back(y);
  } else {
    for (int y = 0; y < g.height; ++y) rows.push_back(y);
  }
  for (int y : rows) {
    std::vector<GifPixelType> row(g.indices.begin() + y * g.width, g.indices.begin() + (y + 1) * g.width);
    EGifPutLine(file, row.data(), g.width);
  }
  EGifCloseFile(file, &error);
  GifFreeMapObject(colours);
  return out;
}

inline Bytes webp_lossless(const Image& image) {
  std::uint8_t* data = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(image.rgba.data(), static_cast<int>(image.width),
                                             static_cast<int>(image.height), static_cast<int>(image.width * 4), &data);
  Bytes out(data, data + size);
  WebPFree(data);
  return out;
}

// A lossless WebP's headers alone, claiming a size (each side 1 to 16384).
inline Bytes webp_header(std::uint32_t width, std::uint32_t height) {
  Bytes b{'R', 'I', 'F', 'F'};
  put32(b, 4 + 8 + 5);
  for (char c : {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'}) b.push_back(static_cast<std::uint8_t>(c));
  put32(b, 5);
  b.push_back(0x2f);
  const std::uint32_t bits = (width - 1) | (height - 1) << 14;  // alpha hint and version 0
  put32(b, bits);
  return b;
}

struct Tiff {
  bool big_endian = false;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t samples = 3;  // 3: RGB; 4: RGB and an extra sample
  std::uint16_t bits = 8;
  std::uint16_t extra = 2;  // the fourth sample's meaning: 1 premultiplied alpha, 2 straight alpha
  std::uint16_t photometric = 2;
  Bytes pixels = {};              // one strip, samples interleaved
  std::uint32_t strip_bytes = 0;  // what the directory claims; 0: the pixels' size
};

// Header, pixel strip, then the directory and the bits-per-sample array.
inline Bytes tiff(const Tiff& t) {
  Bytes b;
  auto p16 = [&](std::uint16_t v) {
    if (t.big_endian) b.push_back(static_cast<std::uint8_t>(v >> 8)), b.push_back(static_cast<std::uint8_t>(v));
    else put16(b, v);
  };
  auto p32 = [&](std::uint32_t v) {
    if (t.big_endian) put32_be(b, v);
    else put32(b, v);
  };
  if (t.big_endian) b.insert(b.end(), {'M', 'M'});
  else b.insert(b.end(), {'I', 'I'});
  p16(42);
  const auto strip_at = 8u;
  auto ifd_at = static_cast<std::uint32_t>(strip_at + t.pixels.size());
  ifd_at += ifd_at % 2;
  p32(ifd_at);
  b.insert(b.end(), t.pixels.begin(), t.pixels.end());
  while (b.size() < ifd_at) b.push_back(0);
  const std::uint16_t entries = t.samples == 4 ? 11 : 10;
  const auto bits_at = static_cast<std::uint32_t>(ifd_at + 2 + entries * 12 + 4);
  p16(entries);
  auto entry16 = [&](std::uint16_t tag, std::uint16_t value) { p16(tag), p16(3), p32(1), p16(value), p16(0); };
  auto entry32 = [&](std::uint16_t tag, std::uint32_t value) { p16(tag), p16(4), p32(1), p32(value); };
  entry32(256, t.width);
  entry32(257, t.height);
  p16(258), p16(3), p32(t.samples), p32(bits_at);
  entry16(259, 1);  // no compression
  entry16(262, t.photometric);
  entry32(273, strip_at);
  entry16(277, t.samples);
  entry32(278, t.height);
  entry32(279, t.strip_bytes != 0 ? t.strip_bytes : static_cast<std::uint32_t>(t.pixels.size()));
  entry16(284, 1);  // samples interleaved
  if (t.samples == 4) entry16(338, t.extra);
  p32(0);  // no further directory
  for (std::uint16_t i = 0; i < t.samples; ++i) p16(t.bits);
  return b;
}

}  // namespace cv::imaging::samples
