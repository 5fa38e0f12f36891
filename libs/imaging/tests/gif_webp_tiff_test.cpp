// The decoders of GIF, WebP and TIFF behind decode().
#include <gtest/gtest.h>

#include <string>

#include "cv/imaging/decode.hpp"
#include "format_samples.hpp"

namespace cv::imaging {
namespace {

using samples::Bytes;

// Holds one opaque, one half-transparent and one fully clear pixel, then opaque white, so a lost
// or premultiplied alpha would show.
const Image kTwoByTwo{2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255}};

// Covers both byte orders of TIFF, since each has its own signature. The checks after the loop
// call sniff() alone, as those inputs need not decode.
TEST(DecodeGifWebpTiff, EachIsToldBySignatureAndDecoded) {
  struct Case {
    std::string name;
    Bytes data;
    Format format;
  };
  const Case cases[] = {
      {"a GIF89a", samples::gif({}), Format::Gif},
      {"a lossless WebP", samples::webp_lossless(kTwoByTwo), Format::Webp},
      {"a little-endian TIFF", samples::tiff({.pixels = {1, 2, 3}}), Format::Tiff},
      {"a big-endian TIFF", samples::tiff({.big_endian = true, .pixels = {1, 2, 3}}), Format::Tiff},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff(c.data), c.format) << c.name;
    EXPECT_TRUE(decode(c.data, Limits{}).has_value()) << c.name;
  }
  // Byte 4 is the '9' of "GIF89a", so the change makes it "GIF87a", the older signature that must
  // be told as GIF too.
  Bytes gif87 = samples::gif({});
  gif87[4] = '7';
  EXPECT_EQ(sniff(gif87), Format::Gif);
  // RIFF is a container shared with other formats, so the four letters at offset 8 must be checked
  // as well.
  EXPECT_EQ(sniff(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), std::nullopt);
  EXPECT_EQ(sniff(Bytes{'I', 'I', 43, 0, 8, 0, 0, 0}), Format::Tiff);  // BigTIFF
}

TEST(DecodeGifWebpTiff, GifsGiveTheirFirstFrameOnTheScreen) {
  struct Case {
    std::string name;
    samples::Gif gif;
    Bytes rgba;
  };
  // Red, green, blue and white: the default colours of samples::Gif taken in index order 0, 1, 2,
  // 3.
  const Bytes four{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  // The decoded size is the screen's, not the frame's. The 1x1 frame at left 2, top 1 on a screen
  // 3 wide lands at byte (1*3 + 2) * 4 = 20, and all before it stays zero. In the last row a 2x2
  // frame meets a 1x1 screen, so only its first index, 3 for white, is left.
  const Case cases[] = {
      {"the colours of the global table", {}, four},
      {"the colours of the frame's own table", {.global_colours = false}, four},
      {"the transparent index is clear",
       {.transparent = 1},
       {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}},
      {"a smaller frame sits at its place on a clear screen",
       {.screen_width = 3, .screen_height = 2, .left = 2, .top = 1, .width = 1, .height = 1, .indices = {2}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255}},
      {"what lies beyond the screen is cut off",
       {.screen_width = 1, .screen_height = 1, .indices = {3, 1, 2, 0}},
       {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    const auto decoded = decode(samples::gif(c.gif), Limits{});
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds an image.
    ASSERT_TRUE(decoded.has_value()) << c.name << ": " << text(decoded.error());
    EXPECT_EQ(decoded->size(),
              (Size{static_cast<std::uint32_t>(c.gif.screen_width), static_cast<std::uint32_t>(c.gif.screen_height)}))
        << c.name;
    EXPECT_EQ(decoded->rgba, c.rgba) << c.name;
  }

  // Interlaced rows come back in their places.
  samples::Gif tall{.screen_width = 1, .screen_height = 9, .width = 1, .height = 9};
  // Interlacing stores the nine rows in the order 0, 8, 4, 2, 6, 1, 3, 5, 7. With these colours
  // that reads 0, 0, 0, 2, 2, 1, 3, 1, 3, so a decoder that left the rows in stored order would
  // give a different picture.
  tall.indices = {0, 1, 2, 3, 0, 1, 2, 3, 0};
  samples::Gif interlaced = tall;
  interlaced.interlace = true;
  const auto plain = decode(samples::gif(tall), Limits{});
  const auto woven = decode(samples::gif(interlaced), Limits{});
  ASSERT_TRUE(plain.has_value() && woven.has_value());
  EXPECT_EQ(*plain, *woven);
}

TEST(DecodeGifWebpTiff, WebpAndTiffKeepStraightAlpha) {
  const auto webp = decode(samples::webp_lossless(kTwoByTwo), Limits{});
  ASSERT_TRUE(webp.has_value());
  // Lossless keeps colour under partial alpha; a fully clear pixel's colour is free.
  EXPECT_EQ(Bytes(webp->rgba.begin(), webp->rgba.begin() + 8),
            Bytes(kTwoByTwo.rgba.begin(), kTwoByTwo.rgba.begin() + 8));
  // Byte 11 is the alpha of the third pixel. Its colour bytes 8 to 10 are left unchecked, as the
  // encoder may change them.
  EXPECT_EQ(webp->rgba[11], 0);
  EXPECT_EQ(Bytes(webp->rgba.begin() + 12, webp->rgba.end()), Bytes(kTwoByTwo.rgba.begin() + 12, kTwoByTwo.rgba.end()));

  struct Case {
    std::string name;
    samples::Tiff tiff;
    Bytes rgba;
  };
  // Premultiplied 100 at alpha 128 becomes (100*255 + 64) / 128 = 199. Straight 200 at alpha 128
  // takes the same road, because libtiff premultiplies it to 100 first, and so returns as 199.
  // That is why the comparison below allows a difference of 1.
  const Case cases[] = {
      {"RGB is opaque", {.width = 2, .pixels = {10, 20, 30, 40, 50, 60}}, {10, 20, 30, 255, 40, 50, 60, 255}},
      {"big-endian RGB reads the same",
       {.big_endian = true, .width = 2, .pixels = {10, 20, 30, 40, 50, 60}},
       {10, 20, 30, 255, 40, 50, 60, 255}},
      {"straight alpha stays straight", {.samples = 4, .extra = 2, .pixels = {200, 100, 50, 128}}, {200, 100, 50, 128}},
      {"premultiplied alpha is made straight",
       {.samples = 4, .extra = 1, .pixels = {100, 50, 25, 128}},
       {199, 100, 50, 128}},
      {"rows come top first", {.height = 2, .pixels = {1, 2, 3, 4, 5, 6}}, {1, 2, 3, 255, 4, 5, 6, 255}},
  };
  for (const auto& c : cases) {
    const auto decoded = decode(samples::tiff(c.tiff), Limits{});
    ASSERT_TRUE(decoded.has_value()) << c.name << ": " << text(decoded.error());
    // The sizes must match before the loop, which indexes both buffers by the expected length.
    ASSERT_EQ(decoded->rgba.size(), c.rgba.size()) << c.name;
    for (std::size_t i = 0; i < c.rgba.size(); ++i)
      EXPECT_NEAR(decoded->rgba[i], c.rgba[i], 1) << c.name << " byte " << i;
  }
}

// As with the older formats, refusals must be TooLarge, which shows that the size was judged
// before any pixel was read.
TEST(DecodeGifWebpTiff, LimitsAreCheckedFromTheHeaderBeforeThePixels) {
  struct Case {
    std::string name;
    Bytes data;
    Limits limits;
    bool admitted;
  };
  const Image wide{4, 2, Bytes(4 * 2 * 4, 7)};
  const samples::Gif gif_4x2{.screen_width = 4, .screen_height = 2, .width = 4, .height = 2, .indices = Bytes(8, 1)};
  // The strip holds 4*2*3 = 24 bytes of RGB, yet the byte limit that just fits is 32, because it
  // counts the decoded RGBA.
  const samples::Tiff tiff_4x2{.width = 4, .height = 2, .pixels = Bytes(4 * 2 * 3, 9)};
  // The GIF screen stores its sides low byte first: 0x30, 0x75 is 0x7530 = 30000. The WebP header
  // claims 16384 a side, the most its 14-bit fields can hold, as they store the side minus one.
  const Case cases[] = {
      {"a GIF exactly at every limit", samples::gif(gif_4x2), {4, 2, 8, 32}, true},
      {"a GIF one column too wide", samples::gif(gif_4x2), {3, 2, 8, 32}, false},
      {"a GIF of a byte too many", samples::gif(gif_4x2), {4, 2, 8, 31}, false},
      {"a WebP exactly at every limit", samples::webp_lossless(wide), {4, 2, 8, 32}, true},
      {"a WebP one row too high", samples::webp_lossless(wide), {4, 1, 8, 32}, false},
      {"a TIFF exactly at every limit", samples::tiff(tiff_4x2), {4, 2, 8, 32}, true},
      {"a TIFF of one pixel too many", samples::tiff(tiff_4x2), {4, 2, 7, 32}, false},
      // Headers without pixels: a decoder that allocated or read first would
      // report the missing data instead.
      {"a GIF screen claiming 30000x30000", Bytes{'G', 'I', 'F', '8', '9', 'a', 0x30, 0x75, 0x30, 0x75, 0, 0, 0},
       Limits{}, false},
      {"a WebP header claiming 16384x16384", samples::webp_header(16384, 16384), Limits{}, false},
      {"a TIFF header claiming 30000x30000", samples::tiff({.width = 30000, .height = 30000}), Limits{}, false},
  };
  for (const auto& c : cases) {
    const auto decoded = decode(c.data, c.limits);
    if (c.admitted) {
      EXPECT_TRUE(decoded.has_value()) << c.name << ": " << text(decoded.error());
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.name;
      EXPECT_EQ(decoded.error(), ImageError::TooLarge) << c.name << ": " << text(decoded.error());
    }
  }
}

TEST(DecodeGifWebpTiff, MalformedInputIsAnErrorValue) {
  struct Case {
    std::string name;
    Bytes data;
    ImageError error;
  };
  // The indices stay within 0 to 3, the four default colours. The frame is large enough that half
  // of the file still ends inside the pixel data.
  const samples::Gif big_gif{.screen_width = 64, .screen_height = 64, .width = 64, .height = 64, .indices = [] {
                               Bytes b(64 * 64);
                               for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 % 4);
                               return b;
                             }()};
  const Bytes gif = samples::gif(big_gif);
  Bytes gif_screen_0 = samples::gif({});
  // Bytes 6 and 7 are the screen width, right after the six signature bytes.
  gif_screen_0[6] = gif_screen_0[7] = 0;
  // The screen's table taken out, and the frame has none of its own.
  Bytes gif_without_colours = samples::gif({});
  // The low three bits n of the flags byte give a table of 2^(n+1) colours of 3 bytes. Four
  // colours mean n = 1, so 3 << 2 = 12 bytes are cut out, starting after the 6-byte signature and
  // the 7-byte screen descriptor.
  const std::size_t table = 3u << ((gif_without_colours[10] & 7) + 1);
  gif_without_colours.erase(gif_without_colours.begin() + 13,
                            gif_without_colours.begin() + 13 + static_cast<long>(table));
  // Clears the bit that announces a global table. Left set, it would make the next 12 bytes of the
  // file be read as colours.
  gif_without_colours[10] &= 0x7f;
  // A 1x1 screen with no colour table, followed at once by the trailer: complete as a file, so
  // Malformed and not Truncated.
  const Bytes gif_trailer_only{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
  Image noise{64, 64, Bytes(64 * 64 * 4)};
  // 251 is prime, so the bytes run through all values from 0 to 250 before repeating. Such noise
  // compresses poorly, which keeps the middle of the file inside the pixel data.
  for (std::size_t i = 0; i < noise.rgba.size(); ++i) noise.rgba[i] = static_cast<std::uint8_t>(i * 131 % 251);
  const Bytes webp = samples::webp_lossless(noise);
  Bytes webp_bad_signature = webp;
  // The 12-byte RIFF header and the 8-byte chunk header come first, so the stream starts at offset
  // 20.
  webp_bad_signature[20] = 0x00;  // the lossless stream's own signature byte
  // An extended header announcing an animation.
  Bytes animated{'R', 'I', 'F', 'F'};
  // The RIFF size counts the 4 letters of WEBP plus one chunk of 8 header and 10 payload bytes.
  samples::put32(animated, 4 + 18);
  for (char c : {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'}) animated.push_back(static_cast<std::uint8_t>(c));
  samples::put32(animated, 10);
  // In the flags byte 0x02 is the animation bit. The zero canvas fields mean 1x1, as each side is
  // stored minus one, so the size is valid and only the animation can be refused.
  animated.insert(animated.end(), {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const Bytes tiff = samples::tiff({.width = 16, .height = 16, .pixels = Bytes(16 * 16 * 3, 5)});
  Bytes tiff_directory_beyond = tiff;
  // Bytes 4 to 7 hold the directory's offset. It was 8 + 768 = 776 and becomes 0xfff0 = 65520, far
  // past the end of the file.
  tiff_directory_beyond[4] = 0xf0, tiff_directory_beyond[5] = 0xff;
  // The directory follows the strip, so cutting the TIFF at 200 bytes removes it whole. The long
  // strip claims 768 bytes from offset 8 with only 384 pixel bytes stored, and even with the
  // directory behind them the file ends before 776.
  const Case cases[] = {
      {"a GIF signature alone", {'G', 'I', 'F', '8', '9', 'a'}, ImageError::Truncated},
      {"a GIF cut in its pixel data", Bytes(gif.begin(), gif.begin() + static_cast<long>(gif.size()) / 2),
       ImageError::Truncated},
      {"a GIF screen of width 0", gif_screen_0, ImageError::Malformed},
      {"a GIF that ends before any frame", gif_trailer_only, ImageError::Malformed},
      {"a GIF frame without any colour table", gif_without_colours, ImageError::Malformed},
      {"a WebP cut in its pixel data", Bytes(webp.begin(), webp.begin() + static_cast<long>(webp.size()) / 2),
       ImageError::Truncated},
      {"a WebP whose lossless signature is wrong", webp_bad_signature, ImageError::Malformed},
      {"an animated WebP", animated, ImageError::Unsupported},
      {"a TIFF cut before its directory", Bytes(tiff.begin(), tiff.begin() + 200), ImageError::Truncated},
      {"a TIFF whose strip runs past the end",
       samples::tiff({.width = 16, .height = 16, .pixels = Bytes(16 * 8 * 3, 5), .strip_bytes = 16 * 16 * 3}),
       ImageError::Truncated},
      {"a TIFF whose directory lies beyond its end", tiff_directory_beyond, ImageError::Truncated},
      {"a TIFF of width 0", samples::tiff({.width = 0, .pixels = {1, 2, 3}}), ImageError::Malformed},
      {"a TIFF of 3-bit samples", samples::tiff({.bits = 3, .pixels = {1, 2, 3}}), ImageError::Unsupported},
  };
  for (const auto& c : cases) {
    const auto decoded = decode(c.data, Limits{});
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded.error(), c.error) << c.name << ": " << text(decoded.error());
  }
}

}  // namespace
}  // namespace cv::imaging
