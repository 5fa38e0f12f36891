/*
 * Tests the way of a picture into a folder and out again: import checks and re-encodes the bytes,
 * storing names the file by the picture's id, loading returns the bytes or a data URL, and cleanup
 * removes old files that no note refers to. The input pictures are mostly built in memory, so
 * sizes and colours are known beforehand. File tests work in a temporary folder of their own.
 * Errors are compared by their exact text, so rewording a message breaks these tests.
 */
#include "cv/notes/pictures.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "cv/base64.hpp"
#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/imaging/png_capped.hpp"
#include "cv/notes/store.hpp"
#include "jpeg_samples.hpp"
#include "notes_db.hpp"
#include "samples.hpp"

namespace cv::notes {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using imaging::Image;

// Well-formed ids for tests where the form is enough; they are not derived from any picture.
const std::string kId(64, 'a');
const std::string kOtherId = std::string(63, 'b') + "0";

// Pixels are stored as four bytes each, RGBA. Widening to size_t before the multiplication keeps
// the pixel count from overflowing 32 bits.
Image solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> pixel) {
  Image image{width, height, {}};
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    image.rgba.insert(image.rgba.end(), pixel.begin(), pixel.end());
  return image;
}

// Noise compresses badly, so its PNG form is large for its size; the left
// half is fully transparent.
Image noisy_with_hole(std::uint32_t width, std::uint32_t height) {
  Image image{width, height, {}};
  // The fixed start value gives the same noise on each run, which the tests on sizes and ids rely
  // on.
  std::uint32_t state = 7;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // Takes the top byte, because the low bits of such a generator repeat with short periods.
      const auto v = static_cast<std::uint8_t>(state >> 24);
      image.rgba.insert(image.rgba.end(), {v, static_cast<std::uint8_t>(v ^ 0x5a), 0,
                                           x < width / 2 ? std::uint8_t{0} : std::uint8_t{255}});
    }
  return image;
}

Bytes png_of(const Image& image) { return *imaging::encode_png(image); }

Image decoded(const Bytes& bytes) { return *imaging::decode(bytes, imaging::Limits{}); }

// Success also becomes text, so a case that should fail but imports shows up as a plain mismatch.
std::string picture_error(const NotesResult<PreparedPicture>& r) { return r ? "imported" : r.error().text(); }

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// An id is exactly 64 lower-case hexadecimal digits, so a wrong case, a length of 63 or 65 and the
// letter g are tried one at a time.
TEST(PictureIds, ValidIdsAndReferencesInABody) {
  EXPECT_TRUE(is_picture_id(kId));
  EXPECT_FALSE(is_picture_id(std::string(64, 'A')));
  EXPECT_FALSE(is_picture_id(std::string(63, 'a')));
  EXPECT_FALSE(is_picture_id(std::string(65, 'a')));
  EXPECT_FALSE(is_picture_id(std::string(63, 'a') + "g"));
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::string> refs;
  };
  // A repeated picture is listed once, and the bare prefix with an id counts without the Markdown
  // image syntax. A 65th digit is left over and does not spoil the reference.
  const Case cases[] = {
      {"one picture twice and another",
       "![](cvimg:" + kId + ") x ![](cvimg:" + kOtherId + ") ![](cvimg:" + kId + ")",
       {kId, kOtherId}},
      {"63 digits and an x", "cvimg:" + std::string(63, 'a') + "x", {}},
      {"65 digits reference the first 64", "cvimg:" + kId + "a", {kId}},
      {"the prefix in upper case", "CVIMG:" + kId, {}},
      {"upper-case digits", "cvimg:" + std::string(64, 'A'), {}},
      {"the body ends early", "cvimg:abc", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_refs(c.body), c.refs) << c.name;
}

TEST(ImportPicture, SizeAndHeaderLimitsComeBeforeAnyDecoding) {
  // 20 MiB is 20 * 1024 * 1024 = 20971520 bytes. The buffer of that size is refused for its
  // content and the one a byte longer for its size, which shows that the bound is inclusive.
  Bytes at_limit(20971520, 'x');
  Bytes over_limit(20971521, 'x');
  const Bytes ico{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  const Bytes avif{0, 0, 0, 28, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0};
  struct Case {
    std::string name;
    Bytes data;
    std::string error;
  };
  // The PNG cases separate the limits: 20001 x 1 needs about 80 kB of pixels, so its side is what
  // fails, while 20000 x 20000 at four bytes a pixel needs 1.6 GB. The 2 x 2 header is acceptable,
  // so that file fails later, when its data is read.
  const Case cases[] = {
      {"no bytes", {}, "the file is empty"},
      {"exactly 20 MiB gets past the size check", at_limit, "not a picture Corvantis can read"},
      {"one byte more is too large", over_limit, "the file is over 20 MB"},
      {"a text file", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a picture Corvantis can read"},
      {"an icon", ico, "not a picture Corvantis can read"},
      {"an AVIF file", avif, "not a picture Corvantis can read"},
      // Claims that would need gigabytes of pixels fail from the header alone.
      {"a PNG claiming 20,001 pixels of width", imaging::samples::png_without_pixels(20001, 1),
       "not a picture Corvantis can read"},
      {"a PNG claiming more than 512 MiB of pixels", imaging::samples::png_without_pixels(20000, 20000),
       "not a picture Corvantis can read"},
      {"a PNG whose pixels are missing", imaging::samples::png_without_pixels(2, 2), "the picture data ends early"},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_error(import_picture(c.data)), c.error) << c.name;
}

TEST(ImportPicture, ShrinksToTheLongerSideBound) {
  const PictureLimits limits{.max_stored_side = 16};
  struct Case {
    imaging::Size size;
    imaging::Size stored;
  };
  // The longer side becomes 16 and the other follows, rounded down: 30 * 16 / 40 = 12, and 9 * 16
  // / 17 = 8.47 gives 8. A picture of 16 x 9 already fits and keeps its size. For 1 x 200 the
  // width would come to 0.08, so it is held at 1.
  const Case cases[] = {{{40, 30}, {16, 12}}, {{17, 9}, {16, 8}}, {{16, 9}, {16, 9}}, {{1, 200}, {1, 16}}};
  for (const auto& c : cases) {
    const auto picture = import_picture(png_of(solid(c.size.width, c.size.height, {9, 99, 199, 255})), limits);
    ASSERT_TRUE(picture) << picture.error().text();
    EXPECT_EQ(decoded(picture->bytes).size(), c.stored) << c.size.width << "x" << c.size.height;
  }
}

TEST(ImportPicture, AJpegTaggedTurnedIsStoredUpright) {
  // Left half red, right half blue, as the camera saw it.
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      rgb.insert(rgb.end(),
                 {x < 16 ? std::uint8_t{230} : std::uint8_t{0}, 0, x < 16 ? std::uint8_t{0} : std::uint8_t{230}});
  const Bytes jpeg = imaging::samples::rgb_jpeg(32, 16, rgb);
  // Tests the red channel against a middle value, because JPEG does not return the exact 230 or 0.
  const auto red_at = [](const Image& image, std::uint32_t x, std::uint32_t y) {
    return image.rgba[(std::size_t{y} * image.width + x) * 4] > 128;
  };
  // 0 stands for a file without an EXIF block here, not for a tag value. It must give the same
  // result as orientation 1.
  for (const std::uint16_t orientation : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{6}}) {
    const Bytes tagged =
        orientation == 0 ? jpeg : imaging::samples::with_exif(jpeg, imaging::samples::exif_block(orientation));
    const auto picture = import_picture(tagged);
    ASSERT_TRUE(picture) << picture.error().text();
    EXPECT_EQ(picture->mime, kPngMime);  // a small photograph fits in a PNG
    const Image stored = decoded(picture->bytes);
    if (orientation == 6) {
      // Turned 90° clockwise: the left half is now on top.
      ASSERT_EQ(stored.size(), (imaging::Size{16, 32}));
      EXPECT_TRUE(red_at(stored, 8, 2));
      EXPECT_FALSE(red_at(stored, 8, 29));
    } else {
      ASSERT_EQ(stored.size(), (imaging::Size{32, 16}));
      // The sampled points lie near the outer edges, away from the border between the halves,
      // where compression mixes the colours.
      EXPECT_TRUE(red_at(stored, 2, 8));
      EXPECT_FALSE(red_at(stored, 29, 8));
    }
  }
}

TEST(ImportPicture, APngTooLargeBecomesAJpegOnWhite) {
  const Image image = noisy_with_hole(64, 64);
  const Bytes png = png_of(image);
  // Measures the unbounded PNG size instead of writing it down, so the two limits below sit
  // exactly at and one byte under it whatever the encoder produces.
  const std::size_t reencoded = (*imaging::encode_png_within(decoded(png), SIZE_MAX))->size();

  const auto kept = import_picture(png, {.max_png_bytes = reencoded});
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->mime, kPngMime);
  EXPECT_EQ(kept->bytes.size(), reencoded);

  // One byte less than the PNG needs is enough to switch the format.
  const auto switched = import_picture(png, {.max_png_bytes = reencoded - 1});
  ASSERT_TRUE(switched) << switched.error().text();
  EXPECT_EQ(switched->mime, kJpegMime);
  EXPECT_EQ(imaging::sniff(switched->bytes), imaging::Format::Jpeg);
  const Image jpeg = decoded(switched->bytes);
  // The transparent half is white now, within what JPEG keeps of white.
  for (std::size_t c = 0; c < 3; ++c) EXPECT_GT(jpeg.rgba[(10 * 64 + 5) * 4 + c], 240);

  EXPECT_EQ(picture_error(import_picture(png, {.max_png_bytes = 100, .max_jpeg_bytes = 100})),
            "the picture is still too big after shrinking");
}

// The id names the stored file, so importing must be repeatable down to the byte, or one picture
// would be stored under several names.
TEST(ImportPicture, TheSameInputGivesTheSameId) {
  const Bytes png = png_of(noisy_with_hole(20, 10));
  const auto first = import_picture(png);
  const auto second = import_picture(png);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, second->id);
  EXPECT_EQ(first->bytes, second->bytes);
  EXPECT_TRUE(is_picture_id(first->id));
}

TEST(StorePicture, WritesOnceByContentAndRenewsThePresentFilesTime) {
  cv::testing::TempDir dir;
  const fs::path folder = dir / "note-images";
  const auto picture = *import_picture(png_of(solid(3, 3, {1, 2, 3, 255})));
  const auto path = store_picture(folder, picture);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, folder / (picture.id + ".png"));
  EXPECT_EQ(read_file(*path), picture.bytes);
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  // The mask leaves the permission bits: read and write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(folder / (picture.id + ".tmp")));

  // Sets the file's age to 48 hours. After the second store it must be at least 47 hours newer
  // than that, which leaves an hour of slack. The renewal matters because cleanup judges files by
  // this time.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(*path, old);
  ASSERT_TRUE(store_picture(folder, picture));
  EXPECT_GT(fs::last_write_time(*path), old + std::chrono::hours(47));
  EXPECT_EQ(read_file(*path), picture.bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(AddPictureBase64, AcceptsOnlyStrictPaddedBase64) {
  cv::testing::TempDir dir;
  // A picture whose base64 ends in padding.
  Bytes png;
  std::string text;
  // Widens the picture until its PNG length is not a multiple of 3, which is when base64 ends in
  // "=". Without padding, the unpadded case below would test nothing.
  for (std::uint32_t width = 1; text.empty() || text.back() != '='; ++width) {
    png = png_of(solid(width, 1, {0, 0, 0, 255}));
    text = base64::encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  }
  // White space around the text is accepted, including the ideographic space U+3000, whereas a
  // line break inside it is refused below.
  const auto id = add_picture_base64(dir.path(), " \r\n" + text + "\n\u3000");
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_TRUE(picture_exists(dir.path(), *id));
  EXPECT_EQ(*add_picture_base64(dir.path(), text), *id);

  std::string unpadded = text;
  while (unpadded.back() == '=') unpadded.pop_back();
  const std::string failures[] = {text.substr(0, 8) + "\n" + text.substr(8), unpadded, "not base64!",
                                  "data:image/png;base64," + text};
  for (const auto& bad : failures)
    EXPECT_EQ(add_picture_base64(dir.path(), bad).error().text(), "not a picture") << bad;
  // Empty text is valid base64 for no bytes, so it gets the message for an empty file.
  EXPECT_EQ(add_picture_base64(dir.path(), "").error().text(), "the file is empty");
}

TEST(StoreReceivedPicture, StoresExactlyAPngOrJpegThatMatchesItsId) {
  cv::testing::TempDir dir;
  const auto picture = *import_picture(png_of(solid(2, 2, {5, 6, 7, 255})));
  const Bytes gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  std::string upper = picture.id;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  struct Case {
    std::string name;
    std::string id;
    Bytes bytes;
    std::string error;
  };
  // The path case swaps the first three digits for "../", so its length is still 64 and the
  // characters must give it away. 8388609 is 8 * 1024 * 1024 + 1, one byte over the limit. The
  // last case pairs a good PNG with a well-formed id that belongs to other content.
  const Case cases[] = {
      {"no bytes", picture.id, {}, "not a picture"},
      {"an upper-case id", upper, picture.bytes, "not a picture"},
      {"a path for an id", "../" + picture.id.substr(3), picture.bytes, "not a picture"},
      {"more than 8 MiB", picture.id, Bytes(8388609, 0x89), "not a picture"},
      {"a GIF", picture.id, gif, "not a PNG or JPEG"},
      {"another picture's bytes", kId, picture.bytes, "the picture does not match its id"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(store_received_picture(dir.path(), c.id, c.bytes).error().text(), c.error) << c.name;
  // No refused picture may leave a file behind, not even a temporary one.
  EXPECT_TRUE(fs::is_empty(dir.path()));

  ASSERT_TRUE(store_received_picture(dir.path(), picture.id, picture.bytes));
  EXPECT_EQ(read_file(dir / (picture.id + ".png")), picture.bytes);
  EXPECT_TRUE(store_received_picture(dir.path(), picture.id, picture.bytes));  // already present
}

TEST(LoadPicture, GivesTheStoredBytesPreferringThePng) {
  cv::testing::TempDir dir;
  EXPECT_EQ(load_picture(dir.path(), std::string(64, 'A')).error().text(), "not a picture id");
  EXPECT_EQ(picture_data_url(dir.path(), "../../etc/passwd").error().text(), "not a picture id");
  // A missing file, and below even a missing folder, is an empty optional; an error is kept for a
  // malformed id or a failed read.
  EXPECT_EQ(*load_picture(dir.path(), kId), std::nullopt);
  EXPECT_EQ(*picture_data_url(dir / "missing", kId), std::nullopt);
  EXPECT_FALSE(picture_exists(dir.path(), kId));

  // The content is not a real JPEG: loading goes by the file name's ending and does not decode.
  write_file(dir / (kId + ".jpg"), "JPEG");
  EXPECT_TRUE(picture_exists(dir.path(), kId));
  EXPECT_EQ(**picture_data_url(dir.path(), kId), "data:image/jpeg;base64,SlBFRw==");
  write_file(dir / (kId + ".png"), "PNG");
  const auto loaded = *load_picture(dir.path(), kId);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->mime, kPngMime);
  EXPECT_EQ(loaded->bytes, (Bytes{'P', 'N', 'G'}));

  fs::create_directory(dir / (kOtherId + ".png"));  // unreadable as a file
  EXPECT_EQ(load_picture(dir.path(), kOtherId).error().text(), "Is a directory");
}

TEST(RemoveUnusedPictures, RemovesOnlyOldUnreferencedFilesNamedByAnId) {
  testing::Device d;
  const fs::path folder = d.dir() / "note-images";
  // The folder does not exist yet, which counts as nothing to remove.
  EXPECT_EQ(*remove_unused_pictures(d.c(), folder, std::chrono::hours(24)), 0u);

  const auto id = [](char c) { return std::string(64, c); };
  const std::string in_deleted = id('1'), in_live = id('2'), old_jpg = id('3'), old_tmp = id('4'), recent = id('5'),
                    future = id('6'), bare = id('7');
  ASSERT_TRUE(create_note(d.c(), d.clock, "", "![](cvimg:" + in_live + ")"));
  // The deleted note still protects its picture, since restoring the note brings the reference
  // back.
  const auto gone = create_note(d.c(), d.clock, "", "cvimg:" + in_deleted);
  ASSERT_TRUE(delete_note(d.c(), d.clock, gone->id));

  fs::create_directories(folder);
  const auto now = fs::file_time_type::clock::now();
  const auto two_days = now - std::chrono::hours(48);
  // Three of these must go: the unreferenced .jpg, the .tmp and the bare id, all two days old. The
  // others stay because a note refers to them, because they are younger than 24 hours or dated in
  // the future, or because their name is not a valid id.
  const std::pair<std::string, fs::file_time_type> files[] = {
      {in_deleted + ".png", two_days},
      {in_live + ".jpg", two_days},
      {old_jpg + ".jpg", two_days},
      {old_tmp + ".tmp", two_days},
      {bare, two_days},
      {recent + ".png", now - std::chrono::minutes(1)},
      {future + ".png", now + std::chrono::hours(1)},
      {"readme.txt", two_days},
      {id('A') + ".png", two_days},
  };
  for (const auto& [name, time] : files) {
    write_file(folder / name, "x");
    fs::last_write_time(folder / name, time);
  }
  const auto removed = remove_unused_pictures(d.c(), folder, std::chrono::hours(24));
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(*removed, 3u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so both lists are sorted before comparing.
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{in_deleted + ".png", in_live + ".jpg", recent + ".png",
                                    future + ".png",     "readme.txt",     id('A') + ".png"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace cv::notes
