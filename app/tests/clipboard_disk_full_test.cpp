// Copies that meet a full disk, on a small filesystem of their own (small_disk.hpp).
#include <gtest/gtest.h>

#include <filesystem>

#include "clipboard/capture.hpp"
#include "clipboard_fixture.hpp"
#include "cv/imaging/encode.hpp"
#include "small_disk.hpp"

namespace cv::app {
namespace {

namespace fs = std::filesystem;

// Noise does not compress: the picture needs its size on the disk.
std::vector<std::uint8_t> noise_png(std::uint32_t side) {
  imaging::Image image{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4)};
  std::uint32_t state = 7;
  for (auto& byte : image.rgba) byte = static_cast<std::uint8_t>((state = state * 1'103'515'245u + 12'345u) >> 24);
  return *imaging::encode_png(image);
}

class ClipboardOnASmallDisk : public test::SmallDiskFixture<test::ClipboardFixture> {
 protected:
  void SetUp() override {
    SmallDiskFixture::SetUp();
    if (!IsSkipped()) start_state();
  }
  // The notices of a full disk sent since the last look; every other event is let by.
  std::size_t disk_full_notices() {
    std::size_t n = 0;
    for (const auto& e : shell.emitted()) n += e.event == "clipboard://disk_full" ? 1u : 0u;
    shell.clear_emitted();
    return n;
  }
  std::size_t picture_files() {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(dir / "clipboard-images", ec)) n += f.is_regular_file() ? 1u : 0u;
    return n;
  }
};

TEST_F(ClipboardOnASmallDisk, AFullDiskIsToldOnceAndKeepsNothingOfTheCopies) {
  copy_text(u"kept before");
  capture();
  ASSERT_EQ(rows(), (std::vector<std::string>{"text:kept before"}));
  (void)disk_full_notices();

  filler->fill();
  const std::u16string long_text(200'000, u'z');
  struct Copy {
    std::string name;
    std::function<void()> copy;
  };
  const Copy copies[] = {
      {"a picture", [&] { copy_png(noise_png(300)); }},
      {"a long text", [&] { copy_text(long_text); }},
      {"another picture", [&] { copy_png(noise_png(310)); }},
  };
  for (const auto& c : copies) {
    c.copy();
    capture();
    EXPECT_EQ(rows(), (std::vector<std::string>{"text:kept before"})) << c.name << ": nothing of it is kept";
    EXPECT_EQ(picture_files(), 0u) << c.name << ": no picture file is left behind";
  }
  EXPECT_EQ(disk_full_notices(), 1u) << "the user hears of the full disk once";

  // Room again: the next copy is kept, and a full disk after it is told again.
  filler->empty();
  copy_text(u"kept after");
  capture();
  EXPECT_EQ(rows(), (std::vector<std::string>{"text:kept after", "text:kept before"}));
  EXPECT_EQ(disk_full_notices(), 0u);
  filler->fill();
  copy_png(noise_png(320));
  capture();
  EXPECT_EQ(rows(), (std::vector<std::string>{"text:kept after", "text:kept before"}));
  EXPECT_EQ(picture_files(), 0u);
  EXPECT_EQ(disk_full_notices(), 1u) << "a full disk after a kept copy is told again";
}

}  // namespace
}  // namespace cv::app
