/*
 * Checks the two halves of turning a photograph upright: finding the EXIF orientation in a JPEG or
 * PNG file, and moving the pixels as that value asks. The first half wraps small hand-built EXIF
 * blocks in real picture files, some cut short on purpose. The second numbers the pixels of a tiny
 * picture and reads the numbers back after the turn.
 */
#include "cv/imaging/orientation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cv/imaging/encode.hpp"
#include "jpeg_samples.hpp"
#include "samples.hpp"

namespace cv::imaging {
namespace {

using samples::Bytes;

// The PNG with an eXIf chunk holding `exif` before its pixel data.
Bytes with_exif_chunk(Bytes png, const Bytes& exif) {
  Bytes chunk;
  // The length field counts only the chunk's data, not its type or checksum.
  samples::put32_be(chunk, static_cast<std::uint32_t>(exif.size()));
  for (char c : std::string("eXIf")) chunk.push_back(static_cast<std::uint8_t>(c));
  chunk.insert(chunk.end(), exif.begin(), exif.end());
  // A PNG checksum covers the type and data but not the length, hence the start at byte 4.
  samples::put32_be(chunk, samples::crc32(chunk, 4));
  // The offset is 8 bytes of signature plus 25 of header chunk: 4 length, 4 type, 13 data and 4
  // checksum.
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // signature and header chunk come first
  return png;
}

TEST(ExifOrientation, ReadFromTheFileWithoutDecoding) {
  const Bytes jpeg = samples::solid_jpeg(8, 8, 10, 20, 30);
  const Bytes png = *encode_png(Image{1, 1, {1, 2, 3, 4}});
  Bytes cut = samples::with_exif(jpeg, samples::exif_block(6));
  // The EXIF block starts at byte 12, after the start marker, the segment's marker and length, and
  // "Exif" with two zeros. Twenty bytes thus keep only the block's 8-byte header, while the
  // segment still declares its full length.
  cut.resize(20);
  Bytes two_entries_short = samples::exif_block(6);
  // The directory still claims one entry of 12 bytes starting at byte 10, but only 6 remain. The
  // segment length is computed from the shortened block, so the fault lies in the directory alone.
  two_entries_short.resize(16);
  struct Case {
    std::string name;
    Bytes data;
    std::optional<std::uint16_t> orientation;
  };
  const Case cases[] = {
      {"a JPEG without EXIF", jpeg, std::nullopt},
      {"a JPEG turned clockwise, little end first", samples::with_exif(jpeg, samples::exif_block(6)), 6},
      {"a JPEG mirrored, big end first", samples::with_exif(jpeg, samples::exif_block(2, false)), 2},
      {"a JPEG whose EXIF says upright", samples::with_exif(jpeg, samples::exif_block(1)), 1},
      {"a JPEG cut inside its EXIF segment", cut, std::nullopt},
      {"a JPEG whose EXIF directory runs past its block", samples::with_exif(jpeg, two_entries_short), std::nullopt},
      {"a PNG without EXIF", png, std::nullopt},
      {"a PNG with an eXIf chunk", with_exif_chunk(png, samples::exif_block(8, false)), 8},
      {"not a picture", Bytes{'h', 'e', 'l', 'l', 'o'}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(exif_orientation(c.data), c.orientation) << c.name;
}

// A 3 × 2 picture whose red channel numbers its pixels 1 to 6, row by row.
Image numbered() {
  Image image{3, 2, {}};
  for (std::uint8_t i = 1; i <= 6; ++i) image.rgba.insert(image.rgba.end(), {i, 0, 0, 255});
  return image;
}

std::vector<std::uint8_t> numbers(const Image& image) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) out.push_back(image.rgba[i]);
  return out;
}

TEST(ExifOrientation, TurnsThePictureUpright) {
  // 1 2 3
  // 4 5 6
  struct Case {
    std::uint16_t orientation;
    Size size;
    std::vector<std::uint8_t> pixels;
  };
  // Values 5 to 8 swap the sides, and 0 and 9 lie outside the EXIF range and change nothing. For
  // 6, a clockwise turn, the left column read upwards becomes the top row: 4 1, then 5 2, then 6
  // 3.
  const Case cases[] = {
      {0, {3, 2}, {1, 2, 3, 4, 5, 6}}, {1, {3, 2}, {1, 2, 3, 4, 5, 6}}, {2, {3, 2}, {3, 2, 1, 6, 5, 4}},
      {3, {3, 2}, {6, 5, 4, 3, 2, 1}}, {4, {3, 2}, {4, 5, 6, 1, 2, 3}}, {5, {2, 3}, {1, 4, 2, 5, 3, 6}},
      {6, {2, 3}, {4, 1, 5, 2, 6, 3}}, {7, {2, 3}, {6, 3, 5, 2, 4, 1}}, {8, {2, 3}, {3, 6, 2, 5, 1, 4}},
      {9, {3, 2}, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    const Image turned = apply_orientation(numbered(), c.orientation);
    EXPECT_EQ(turned.size(), c.size) << c.orientation;
    EXPECT_EQ(numbers(turned), c.pixels) << c.orientation;
  }
}

}  // namespace
}  // namespace cv::imaging
