// JPEGs for the tests, made with libjpeg's own encoder (the library decodes
// JPEG but has no encoder of its own yet).
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace cv::imaging::samples {

// A baseline JPEG of `rgb`, three bytes a pixel, rows top first.
inline std::vector<std::uint8_t> rgb_jpeg(unsigned width, unsigned height, const std::vector<std::uint8_t>& rgb) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {const_cast<std::uint8_t*>(rgb.data()) + std::size_t{info.next_scanline} * width * 3};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// A baseline JPEG of one colour.
inline std::vector<std::uint8_t> solid_jpeg(unsigned width, unsigned height, std::uint8_t r, std::uint8_t g,
                                            std::uint8_t b) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) rgb.insert(rgb.end(), {r, g, b});
  return rgb_jpeg(width, height, rgb);
}

// The same JPEG with the sizes in its frame header replaced.
inline std::vector<std::uint8_t> with_frame_size(std::vector<std::uint8_t> jpeg, std::uint16_t width,
                                                 std::uint16_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8), jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8), jpeg[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

// An EXIF block holding just the orientation tag, in the TIFF byte order
// "II" (little end first) or "MM".
inline std::vector<std::uint8_t> exif_block(std::uint16_t orientation, bool little = true) {
  std::vector<std::uint8_t> b;
  const auto u16 = [&](std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(little ? v : v >> 8));
    b.push_back(static_cast<std::uint8_t>(little ? v >> 8 : v));
  };
  const auto u32 = [&](std::uint32_t v) {
    if (little)
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    else
      for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  b.push_back(little ? 'I' : 'M');
  b.push_back(little ? 'I' : 'M');
  u16(42);
  u32(8);  // the directory follows the header
  u16(1);  // one entry: orientation, a SHORT, one of it
  u16(0x0112);
  u16(3);
  u32(1);
  u16(orientation);
  u16(0);
  u32(0);  // no next directory
  return b;
}

// The JPEG with an APP1 "Exif" segment holding `exif` right after its start marker.
inline std::vector<std::uint8_t> with_exif(std::vector<std::uint8_t> jpeg, const std::vector<std::uint8_t>& exif) {
  std::vector<std::uint8_t> segment{0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), exif.begin(), exif.end());
  const std::size_t length = segment.size() - 2;
  segment[2] = static_cast<std::uint8_t>(length >> 8);
  segment[3] = static_cast<std::uint8_t>(length);
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

}  // namespace cv::imaging::samples
