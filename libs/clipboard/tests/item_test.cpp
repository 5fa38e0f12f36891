/*
 * Prepares pictures for the history with prepare_image and checks each result or refusal. Sample
 * PNGs go in; for accepted ones the reported size, the decoded thumbnail and the kept bytes are
 * compared, for refused ones the reason. The last test fixes the names of the reasons.
 */
#include "cv/clipboard/item.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv/imaging/decode.hpp"
#include "store_fixture.hpp"

namespace cv::clipboard {
namespace {

using testing::png;

// The longer side becomes 320 and the other is scaled alike, rounded, and kept at one pixel or
// more: 640x3 gives 3 * 320 / 640 = 1.5, so 2, while 5000x1 gives 0.064, raised to 1.
TEST(PrepareImage, ThumbnailFitsTheBoxAndMayEnlarge) {
  struct Case {
    std::string name;
    imaging::Size picture, thumb;
  };
  const Case cases[] = {
      {"a small picture is enlarged", {100, 50}, {320, 160}},
      {"a strip keeps its rounded height", {1000, 10}, {320, 3}},
      {"a hair keeps one pixel", {5000, 1}, {320, 1}},
      {"a portrait meets the box's height", {50, 100}, {160, 320}},
      {"a half rounds away from zero", {640, 3}, {320, 2}},
      {"a square fills the box", {1, 1}, {320, 320}},
      {"a picture of the box's size stays", {320, 320}, {320, 320}},
  };
  const ClipLimits limits;
  for (const auto& c : cases) {
    auto prepared = prepare_image("image/png", png(c.picture.width, c.picture.height), limits);
    ASSERT_TRUE(prepared.has_value()) << c.name;
    EXPECT_EQ(imaging::Size(prepared->width, prepared->height), c.picture) << c.name;
    auto thumb = imaging::decode(prepared->thumb, imaging::Limits{});
    ASSERT_TRUE(thumb.has_value()) << c.name;
    EXPECT_EQ(thumb->size(), c.thumb) << c.name;
    // The size alone would also fit a blank thumbnail, so the first pixel's four channels are
    // compared too.
    EXPECT_EQ((std::vector<std::uint8_t>(thumb->rgba.begin(), thumb->rgba.begin() + 4)),
              (std::vector<std::uint8_t>{40, 90, 200, 255}))
        << c.name;
  }
}

TEST(PrepareImage, SizeIsCheckedBeforeDecoding) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    SkipReason reason;
  };
  // A PNG signature in front, so the refusal of the larger one cannot come
  // from the decoder.
  auto signed_bytes = [](std::size_t n) {
    // Zeros after the signature hold no valid chunk, so at exactly 10 * 1024 * 1024 bytes the
    // decoder refuses what the size check let through.
    std::vector<std::uint8_t> bytes(n, 0);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::copy(std::begin(signature), std::end(signature), bytes.begin());
    return bytes;
  };
  const Case cases[] = {
      {"no bytes", {}, SkipReason::Empty},
      {"one byte over the limit", signed_bytes(10'485'761), SkipReason::TooLarge},
      {"exactly the limit reaches the decoder", signed_bytes(10'485'760), SkipReason::BadImage},
      {"text is no picture", {'h', 'e', 'l', 'l', 'o'}, SkipReason::BadImage},
      {"a cut PNG",
       [] {
         auto b = png(40, 40);
         // Forty bytes keep the signature and the header chunk (8 + 25) but cut the chunk after
         // them.
         b.resize(40);
         return b;
       }(),
       SkipReason::BadImage},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_image("image/png", c.bytes, ClipLimits{});
    ASSERT_FALSE(prepared.has_value()) << c.name;
    EXPECT_EQ(prepared.error(), c.reason) << c.name;
  }
}

TEST(PrepareImage, ExtensionComesFromTheMimeAndTheFormatFromTheBytes) {
  struct Case {
    std::string mime, ext;
  };
  // The type is matched exactly, letter case included; anything but "image/jpeg" gives "png". The
  // bytes are a PNG in every case, so a wrong type must not stop decoding.
  const Case cases[] = {{"image/jpeg", "jpg"}, {"image/png", "png"}, {"IMAGE/JPEG", "png"},
                        {"image/jpg", "png"},  {"image/bmp", "png"}, {"", "png"}};
  const auto bytes = png(4, 3);
  for (const auto& c : cases) {
    auto prepared = prepare_image(c.mime, bytes, ClipLimits{});
    ASSERT_TRUE(prepared.has_value()) << c.mime;
    EXPECT_EQ(prepared->ext, c.ext) << c.mime;
    EXPECT_EQ(prepared->mime, c.mime);
    EXPECT_EQ(prepared->bytes, bytes) << "kept as copied";
  }
}

TEST(SkipReason, NamesAsTheLogWritesThem) {
  EXPECT_EQ(name(SkipReason::Empty), "Empty");
  EXPECT_EQ(name(SkipReason::TooLarge), "TooLarge");
  EXPECT_EQ(name(SkipReason::Repeat), "Repeat");
  EXPECT_EQ(name(SkipReason::BadImage), "BadImage");
  // An enumerator put in before this one would shift its number and fail here.
  EXPECT_EQ(static_cast<int>(SkipReason::BadImage), 3);
}

}  // namespace
}  // namespace cv::clipboard
