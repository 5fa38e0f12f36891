// Fills a running program's clipboard history through the store's own add, in one
// transaction: `texts` entries of about 200 bytes, then `pictures` photo-like pictures of
// 800x600 (their thumbnails as big as a camera picture's), copied one second apart and
// ending a minute before now, so the next real copy is the newest.
//   cv_seed_clipboard <data folder> <texts> <pictures>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cv/clipboard/item.hpp"
#include "cv/clipboard/schema.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/core/db.hpp"
#include "cv/imaging/encode.hpp"

namespace {

// Opens the database of a data folder with the clipboard module, locks its connection and adds
// texts first, then pictures, between one BEGIN and one COMMIT. Each picture is drawn and encoded
// by photo, then goes through prepare_image before it is added. A single running timestamp passes
// through both loops, which makes every picture newer than every text. An add that fails returns
// before COMMIT.
std::vector<std::uint8_t> photo(std::uint32_t i) {
  constexpr std::uint32_t w = 800, h = 600;
  cv::imaging::Image image{w, h, {}};
  image.rgba.reserve(std::size_t{w} * h * 4);
  // Seeding from the index gives each picture its own noise, yet the same noise on every run.
  std::uint32_t seed = i * 2654435761u + 7;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The shift and mask leave a value from 0 to 31, which is added to all three colours of the
      // pixel.
      const auto grain = static_cast<std::uint8_t>((seed >> 24) & 31);
      // The cast wraps at 256: at x = 799 the red ramp is 799 * 255 / 800 = 254, so a grain of 31
      // gives 285, stored as 29.
      image.rgba.insert(image.rgba.end(),
                        {static_cast<std::uint8_t>(x * 255 / w + grain), static_cast<std::uint8_t>(y * 255 / h + grain),
                         static_cast<std::uint8_t>(i * 37 + grain), 255});
    }
  return *cv::imaging::encode_png(image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cv_seed_clipboard <data folder> <texts> <pictures>\n");
    return 2;
  }
  const std::filesystem::path data = argv[1];
  const auto texts = static_cast<std::uint32_t>(std::stoul(argv[2]));
  const auto pictures = static_cast<std::uint32_t>(std::stoul(argv[3]));
  cv::clipboard::ClipboardModule module;
  const cv::core::Module* const modules[] = {&module};
  auto db = cv::core::Database::open(data / "corvantis.db", modules);
  if (!db) return std::fprintf(stderr, "the database does not open\n"), 1;
  auto guard = cv::core::lock_connection(*db);
  if (!guard) return std::fprintf(stderr, "the database does not lock\n"), 1;
  auto& c = guard->connection();
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Both loops add 1000 before they use the value. With 3 texts and 2 pictures it starts at now -
  // 65,000, so the first entry gets now - 64,000 and the last now - 60,000.
  std::int64_t at = now - 60'000 - std::int64_t{texts + pictures} * 1000;
  const std::filesystem::path images = data / "clipboard-images";
  if (!c.execute_batch("BEGIN")) return std::fprintf(stderr, "no transaction\n"), 1;
  for (std::uint32_t i = 0; i < texts; ++i) {
    // The index keeps the texts distinct even where the filler letter repeats: entries 1 and 9
    // both end in 180 times "b".
    const std::string text = "seeded entry " + std::to_string(i) + " " + std::string(180, "abcdefgh"[i % 8]);
    if (!cv::clipboard::ClipStore::add(c, images, {cv::clipboard::CaptureItem::Text{text}}, "editor", at += 1000, {}))
      return std::fprintf(stderr, "text %u not stored\n", i), 1;
  }
  for (std::uint32_t i = 0; i < pictures; ++i) {
    auto image = cv::clipboard::prepare_image("image/png", photo(i), {});
    if (!image) return std::fprintf(stderr, "picture %u not prepared\n", i), 1;
    if (!cv::clipboard::ClipStore::add(c, images, {cv::clipboard::CaptureItem::Image{*image}}, "viewer", at += 1000,
                                       {}))
      return std::fprintf(stderr, "picture %u not stored\n", i), 1;
  }
  if (!c.execute_batch("COMMIT")) return std::fprintf(stderr, "not committed\n"), 1;
  return 0;
}
