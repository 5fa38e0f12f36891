/*
 * Feeds small pictures, built in memory by the samples helpers or encode_png(), to sniff(),
 * decode() and decode_dib(), and checks either the exact pixels or the exact ImageError. Most
 * tests walk a table of named cases, and the name is streamed into the assertions so a failure
 * tells which row broke. Damaged inputs start as a valid file in which one thing is then changed,
 * so the expected error can be pinned to that change. PNG inputs depend on encode_png() working,
 * so a broken encoder shows up here too.
 */
#include "cv/imaging/decode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cv/imaging/encode.hpp"
#include "jpeg_samples.hpp"
#include "samples.hpp"

namespace cv::imaging {
namespace {

using samples::Bytes;
using samples::Dib;

// Two pixels a row, two rows; stored BGR, each row padded to 8 bytes.
const Dib kBottomUp24{.width = 2,
                      .height = 2,
                      .pixels = {0, 0, 255, 0, 255, 0, 0, 0,        // bottom row: red, green
                                 255, 0, 0, 255, 255, 255, 0, 0}};  // top row: blue, white
// The RGBA that kBottomUp24 must decode to: its second stored row comes first, BGR becomes RGB,
// the two padding bytes of each row vanish and alpha is filled with 255.
const Bytes kTopBlueWhiteBottomRedGreen{0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255};

// Dereferences the encoder's result unchecked, so the image must have nonzero sides and exactly
// width * height * 4 bytes.
Bytes png_of(const Image& image) { return *encode_png(image); }

const Image kTwoByOne{2, 1, {10, 20, 30, 40, 50, 60, 70, 255}};

// A format of nullopt in the table makes two demands: sniff() finds nothing, and decode() fails
// with UnknownFormat instead of guessing.
TEST(Decode, TellsTheFormatBySignatureAlone) {
  struct Case {
    std::string name;
    Bytes data;
    std::optional<Format> format;
  };
  // The DIB row holds the same picture as the BMP row but lacks the leading 'BM', which is why
  // decode() must refuse it and decode_dib() exists as a separate entry. The four-byte PNG row
  // shows that a partial signature counts as unknown, not as a truncated PNG.
  const Case cases[] = {
      {"a PNG is a PNG", png_of(kTwoByOne), Format::Png},
      {"a BMP file is a BMP", samples::bmp(kBottomUp24), Format::Bmp},
      {"a DIB has no signature of its own", samples::dib(kBottomUp24), std::nullopt},
      {"a JPEG is a JPEG", samples::solid_jpeg(8, 8, 1, 2, 3), Format::Jpeg},
      {"text is no picture", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
      {"nothing is no picture", {}, std::nullopt},
      {"half a PNG signature is none", {0x89, 'P', 'N', 'G'}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff(c.data), c.format) << c.name;
    const auto decoded = decode(c.data, Limits{});
    if (c.format) {
      EXPECT_TRUE(decoded.has_value()) << c.name;
    } else {
      // This has to be an ASSERT: reading error() from a result that holds a value is undefined,
      // so the test must stop first.
      ASSERT_FALSE(decoded.has_value()) << c.name;
      EXPECT_EQ(decoded.error(), ImageError::UnknownFormat) << c.name;
    }
  }
}

TEST(Decode, BitmapsGiveStraightRgbaTopRowFirst) {
  struct Case {
    std::string name;
    Dib dib;
    Bytes rgba;
  };
  // The same picture as kBottomUp24 with its rows stored top first. The negative height says so,
  // and the two 8-byte rows of pixels are swapped to match, so the expected bytes stay the same.
  Dib top_down = kBottomUp24;
  top_down.height = -2;
  top_down.pixels = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
  // Masks pick bytes out of a little-endian 32-bit pixel. For the stored bytes 1, 2, 3, 4 a red
  // mask of 0x000000ff takes the 1, while 0x00ff0000 takes the 3. The fourth byte becomes alpha
  // only through an alpha mask or, without masks, when some pixel has a nonzero fourth byte: {128,
  // 0} is kept as it is, {0, 0} turns into 255 throughout.
  const Case cases[] = {
      {"24 bits bottom-up", kBottomUp24, kTopBlueWhiteBottomRedGreen},
      {"24 bits top-down", top_down, kTopBlueWhiteBottomRedGreen},
      {"24 bits pads each row to four bytes",
       {.width = 1, .height = 2, .pixels = {1, 2, 3, 0, 4, 5, 6, 0}},
       {6, 5, 4, 255, 3, 2, 1, 255}},
      {"32 bits keep the alpha of the fourth byte",
       {.width = 2, .height = 1, .bits = 32, .pixels = {1, 2, 3, 128, 4, 5, 6, 0}},
       {3, 2, 1, 128, 6, 5, 4, 0}},
      {"32 bits whose fourth bytes are all 0 are opaque",
       {.width = 2, .height = 1, .bits = 32, .pixels = {1, 2, 3, 0, 4, 5, 6, 0}},
       {3, 2, 1, 255, 6, 5, 4, 255}},
      {"32 bits with masks after the header",
       {.width = 1,
        .height = 1,
        .bits = 32,
        .compression = 3,
        .masks = {0x000000ff, 0x0000ff00, 0x00ff0000},
        .pixels = {1, 2, 3, 4}},
       {1, 2, 3, 255}},
      {"32 bits with an alpha mask in a version 5 header",
       {.header_size = 124,
        .width = 1,
        .height = 1,
        .bits = 32,
        .compression = 3,
        .masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000},
        .pixels = {1, 2, 3, 4}},
       {3, 2, 1, 4}},
  };
  for (const auto& c : cases) {
    // Each picture goes through both entries, with the file header and without, and must give
    // identical pixels.
    for (const bool with_file_header : {false, true}) {
      const auto decoded = with_file_header ? decode(samples::bmp(c.dib), Limits{})
                                            : decode_dib(samples::dib(c.dib), Limits{});
      ASSERT_TRUE(decoded.has_value()) << c.name << (with_file_header ? " (BMP)" : " (DIB)");
      // A top-down Dib carries a negative height, so only the width can be compared with it
      // directly.
      EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(c.dib.width)) << c.name;
      EXPECT_EQ(decoded->rgba, c.rgba) << c.name << (with_file_header ? " (BMP)" : " (DIB)");
    }
  }
}

TEST(Decode, JpegsGiveOpaqueRgba) {
  const auto decoded = decode(samples::solid_jpeg(16, 8, 200, 100, 50), Limits{});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), (Size{16, 8}));
  // Steps one RGBA pixel at a time. Alpha is compared exactly because JPEG stores none and the
  // decoder has to fill it in.
  for (std::size_t i = 0; i < decoded->rgba.size(); i += 4) {
    // Lossy: each channel within a few steps of what was encoded.
    EXPECT_NEAR(decoded->rgba[i], 200, 3);
    EXPECT_NEAR(decoded->rgba[i + 1], 100, 3);
    EXPECT_NEAR(decoded->rgba[i + 2], 50, 3);
    EXPECT_EQ(decoded->rgba[i + 3], 255);
  }
}

// Every refused row must give TooLarge. Any other error would mean the decoder went past the size
// in the header before it asked the limits.
TEST(Decode, LimitsAreCheckedFromTheHeaderBeforeThePixels) {
  struct Case {
    std::string name;
    Bytes data;
    Limits limits;
    bool admitted;
  };
  // 4 x 2 is 8 pixels or 32 bytes of RGBA, so limits of {4, 2, 8, 32} (width, height, pixels,
  // bytes) fit exactly. Each refused row for this picture lowers one of them by one.
  const Image wide{4, 2, Bytes(4 * 2 * 4, 7)};
  // A row of four 24-bit pixels takes 12 bytes, already a multiple of four, so the 24 bytes need
  // no padding. The byte limit still counts 32, as it applies to the decoded RGBA and not to the
  // stored pixels.
  const Dib wide_dib{.width = 4, .height = 2, .pixels = Bytes(4 * 3 * 2, 7)};
  // The rows without pixel data prove the order of the checks. png_without_pixels(200, 1) is
  // TooLarge here under a width limit of 100, but Truncated under the default limits in
  // MalformedInputIsAnErrorValue.
  const Case cases[] = {
      {"a PNG exactly at every limit", png_of(wide), {4, 2, 8, 32}, true},
      {"a PNG one column too wide", png_of(wide), {3, 2, 8, 32}, false},
      {"a PNG one row too high", png_of(wide), {4, 1, 8, 32}, false},
      {"a PNG of one pixel too many", png_of(wide), {4, 2, 7, 32}, false},
      {"a PNG of a byte too many", png_of(wide), {4, 2, 8, 31}, false},
      {"a JPEG exactly at every limit", samples::solid_jpeg(4, 2, 9, 9, 9), {4, 2, 8, 32}, true},
      {"a JPEG one row too high", samples::solid_jpeg(4, 2, 9, 9, 9), {4, 1, 8, 32}, false},
      {"a JPEG frame claiming 30000x30000", samples::with_frame_size(samples::solid_jpeg(8, 8, 9, 9, 9), 30000, 30000),
       Limits{}, false},
      {"a BMP exactly at every limit", samples::bmp(wide_dib), {4, 2, 8, 32}, true},
      {"a BMP one column too wide", samples::bmp(wide_dib), {3, 2, 8, 32}, false},
      {"a BMP of one pixel too many", samples::bmp(wide_dib), {4, 2, 7, 32}, false},
      // Nothing but headers: a decoder that allocated or read pixels first
      // would report the missing data instead.
      {"a PNG header claiming 30000x30000", samples::png_without_pixels(30000, 30000), Limits{}, false},
      {"a PNG header claiming 200x1 beyond a width limit of 100",
       samples::png_without_pixels(200, 1),
       {100, 100, 10000, 40000},
       false},
      {"a BMP header claiming 30000x30000", samples::bmp({.width = 30000, .height = 30000, .pixels = {}}), Limits{},
       false},
      {"a DIB header claiming 30000 rows top-down",
       samples::dib({.width = 30000, .height = -30000, .bits = 32, .pixels = {}}), Limits{}, false},
  };
  for (const auto& c : cases) {
    // The case name chooses the reader: names starting with "a DIB" go to decode_dib(), the rest
    // to decode(). A renamed DIB row would go to decode() and fail with UnknownFormat.
    const bool dib = c.name.starts_with("a DIB");
    const auto decoded = dib ? decode_dib(c.data, c.limits) : decode(c.data, c.limits);
    if (c.admitted) {
      EXPECT_TRUE(decoded.has_value()) << c.name;
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.name;
      EXPECT_EQ(decoded.error(), ImageError::TooLarge) << c.name;
    }
  }
}

// The table fixes which error each kind of damage gives: Truncated where the data ends too soon,
// Malformed where a value makes no sense, Unsupported where the file is of a kind the decoder does
// not take.
TEST(Decode, MalformedInputIsAnErrorValue) {
  struct Case {
    std::string name;
    Bytes data;
    ImageError error;
  };
  const Bytes png = png_of(kTwoByOne);
  Bytes bad_crc = png;
  // Offset 29 comes after 8 signature, 4 length, 4 type and 13 data bytes, so the flip hits the
  // stored CRC and leaves the header's fields intact.
  bad_crc[29] ^= 0xff;  // the last byte of the header chunk's CRC
  Bytes bad_pixels = png;
  // A PNG ends with the 12-byte IEND chunk, and the 4 bytes before it are the previous chunk's
  // CRC, so 20 from the end lies just ahead of both.
  bad_pixels[bad_pixels.size() - 20] ^= 0x5a;  // inside the compressed pixel data
  Bytes bmp_offset_inside_file_header = samples::bmp(kBottomUp24);
  // Byte 10 is the lowest byte of the pixel offset. An offset of 4 points into the 14-byte file
  // header, where no pixels can be.
  bmp_offset_inside_file_header[10] = 4;
  Bytes short_rows = samples::bmp(kBottomUp24);
  // Rows are 8 bytes, of which 6 are pixels. Dropping 6 leaves 2, so real pixel bytes are lost and
  // not just the padding.
  short_rows.resize(short_rows.size() - 6);
  Bytes masks_cut = samples::bmp({.width = 1,
                                  .height = 1,
                                  .bits = 32,
                                  .compression = 3,
                                  .masks = {0x000000ff, 0x0000ff00, 0x00ff0000},
                                  .pixels = {1, 2, 3, 4}});
  // Keeps the 14-byte file header, the 40-byte info header and 6 of the 12 bytes that the three
  // masks take.
  masks_cut.resize(14 + 40 + 6);
  const Bytes jpeg = samples::solid_jpeg(64, 64, 10, 20, 30);
  Bytes jpeg_frame_width_0 = samples::with_frame_size(jpeg, 0, 64);
  // The height of INT32_MIN has no positive counterpart in 32 bits, so the decoder must get its
  // row count of 2147483648 without negating in that type, and then refuse it by the limits. The
  // BMP cut to 30 bytes keeps 16 of its info header's 40. The core header row points its pixels at
  // 26, which is 14 + 12.
  const Case cases[] = {
      {"a JPEG cut in its scan", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size()) / 2),
       ImageError::Truncated},
      {"a JPEG signature alone", {0xff, 0xd8, 0xff}, ImageError::Truncated},
      {"a JPEG frame of width 0", jpeg_frame_width_0, ImageError::Malformed},
      {"a JPEG of markers without meaning", {0xff, 0xd8, 0xff, 0x01, 0xff, 0x02, 0xff, 0xd9}, ImageError::Malformed},
      {"a PNG cut in its pixel data", Bytes(png.begin(), png.begin() + static_cast<long>(png.size()) - 16),
       ImageError::Truncated},
      {"a PNG signature alone", Bytes(png.begin(), png.begin() + 8), ImageError::Truncated},
      {"a PNG with a wrong header CRC", bad_crc, ImageError::Malformed},
      {"a PNG whose compressed pixels are garbled", bad_pixels, ImageError::Malformed},
      {"a PNG whose pixel data chunk is empty", samples::png_without_pixels(200, 1), ImageError::Truncated},
      {"a PNG of width 0", samples::png_without_pixels(0, 1), ImageError::Malformed},
      {"a BMP of its signature alone", {'B', 'M'}, ImageError::Truncated},
      {"a BMP with its pixels pointed into its file header", bmp_offset_inside_file_header, ImageError::Malformed},
      {"a BMP whose last row is cut", short_rows, ImageError::Truncated},
      {"a BMP cut inside its info header", Bytes(short_rows.begin(), short_rows.begin() + 30), ImageError::Truncated},
      {"a BMP of two planes", samples::bmp({.planes = 2, .pixels = {1, 2, 3, 0}}), ImageError::Malformed},
      {"a BMP of width 0", samples::bmp({.width = 0, .pixels = {}}), ImageError::Malformed},
      {"a BMP of negative width", samples::bmp({.width = -1, .pixels = {1, 2, 3, 0}}), ImageError::Malformed},
      {"a BMP of height 0", samples::bmp({.height = 0, .pixels = {}}), ImageError::Malformed},
      {"a BMP of the most negative height", samples::bmp({.height = INT32_MIN, .pixels = {}}), ImageError::TooLarge},
      {"a BMP with an unknown header size", samples::bmp({.header_size = 64, .pixels = {1, 2, 3, 0}}),
       ImageError::Malformed},
      {"a BMP with the old 12-byte core header",
       {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0},
       ImageError::Unsupported},
      {"a BMP of 16 bits a pixel", samples::bmp({.bits = 16, .pixels = {1, 2, 0, 0}}), ImageError::Unsupported},
      {"a BMP of 8 bits a pixel", samples::bmp({.bits = 8, .pixels = {1, 0, 0, 0}}), ImageError::Unsupported},
      {"a run-length compressed BMP", samples::bmp({.compression = 1, .pixels = {0, 0}}), ImageError::Unsupported},
      {"a BMP of 24 bits with masks", samples::bmp({.compression = 3, .pixels = {1, 2, 3, 0}}),
       ImageError::Unsupported},
      {"a BMP with a mask wider than a byte",
       samples::bmp(
           {.bits = 32, .compression = 3, .masks = {0x0000ffff, 0x00ff0000, 0xff000000}, .pixels = {1, 2, 3, 4}}),
       ImageError::Unsupported},
      {"a BMP with its masks cut off", masks_cut, ImageError::Truncated},
  };
  for (const auto& c : cases) {
    const auto decoded = decode(c.data, Limits{});
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded.error(), c.error) << c.name << ": " << text(decoded.error());
  }
}

TEST(Decode, ADibIsABmpWithoutItsFileHeader) {
  const Bytes bmp = samples::bmp(kBottomUp24);
  // Skipping the 14 bytes of the file header leaves the info header first, which is where a DIB
  // starts.
  const auto from_dib = decode_dib(Bytes(bmp.begin() + 14, bmp.end()), Limits{});
  const auto from_bmp = decode(bmp, Limits{});
  ASSERT_TRUE(from_dib.has_value());
  ASSERT_TRUE(from_bmp.has_value());
  EXPECT_EQ(*from_dib, *from_bmp);
  // A BMP's signature handed to the DIB reader is a bad header size, not a picture.
  EXPECT_EQ(decode_dib(bmp, Limits{}).error(), ImageError::Malformed);
}

}  // namespace
}  // namespace cv::imaging
