// Tests of the history store: a real database file with the clipboard's
// tables and an images folder in a fresh temp folder, and pictures made here.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cv/clipboard/item.hpp"
#include "cv/clipboard/schema.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/core/db.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::clipboard::testing {

// When the tests' entries are copied, in milliseconds since the epoch.
inline constexpr std::int64_t T = 1'700'000'000'000;

// A PNG of the given size in one colour.
inline std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height,
                                     std::array<std::uint8_t, 4> rgba = {40, 90, 200, 255}) {
  imaging::Image image{width, height, {}};
  image.rgba.reserve(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
  auto bytes = imaging::encode_png(image);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// The picture file name's stem: the first 16 hash bytes in hex.
inline std::string hex16(const std::array<std::uint8_t, 32>& hash) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) out += {kHex[hash[i] >> 4], kHex[hash[i] & 0xf]};
  return out;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::filesystem::perms mode(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : images_(temp_ / "clipboard-images") {
    const core::Module* const modules[] = {&module_};
    auto db = core::Database::open(temp_ / "corvantis.db", modules);
    if (!db) ADD_FAILURE() << db.error().text();
    else db_.emplace(std::move(*db));
  }

  core::Connection& conn() {
    if (!guard_) guard_.emplace(std::move(*lock_connection(*db_)));
    return guard_->connection();
  }
  // The database for calls that take the lock themselves; the test's own hold of it goes first.
  const core::Database& database() {
    guard_.reset();
    return *db_;
  }
  const std::filesystem::path& images() const { return images_; }
  // As the program quitting does.
  void close_database() {
    guard_.reset();
    db_.reset();
  }
  const std::filesystem::path& dir() const { return temp_.path(); }
  ClipLimits limits;

  StoreResult<StoreOutcome> add_text(std::string_view text, std::int64_t now) {
    return ClipStore::add(conn(), images_, {CaptureItem::Text{text}}, std::nullopt, now, limits);
  }
  StoreResult<StoreOutcome> add_files(const std::vector<std::string>& paths, std::int64_t now) {
    return ClipStore::add(conn(), images_, {CaptureItem::Files{paths}}, std::nullopt, now, limits);
  }
  StoreResult<StoreOutcome> add_image(const PreparedImage& image, std::int64_t now) {
    return ClipStore::add(conn(), images_, {CaptureItem::Image{image}}, std::nullopt, now, limits);
  }
  PreparedImage prepared(std::uint32_t width, std::uint32_t height, std::string_view mime = "image/png",
                         std::array<std::uint8_t, 4> rgba = {40, 90, 200, 255}) {
    auto image = prepare_image(mime, png(width, height, rgba), limits);
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : PreparedImage{};
  }

  // The stored entry, whether it was inserted or bumped; fails the test on a skip or error.
  static records::ClipEntry entry_of(const StoreResult<StoreOutcome>& outcome) {
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().text());
    if (!outcome) return {};
    if (auto* i = std::get_if<StoreOutcome::Inserted>(&outcome->value)) return i->entry;
    if (auto* b = std::get_if<StoreOutcome::Bumped>(&outcome->value)) return b->entry;
    ADD_FAILURE() << "skipped: " << name(std::get<StoreOutcome::Skipped>(outcome->value).reason);
    return {};
  }

  // Runs SQL of the test's own (rows made directly, with sizes no real
  // picture needs to have).
  void exec(std::string_view sql) {
    auto r = conn().execute_batch(sql);
    ASSERT_TRUE(r) << r.error().message;
  }
  std::vector<std::string> column(std::string_view sql) {
    std::vector<std::string> out;
    auto stmt = conn().prepare(sql);
    EXPECT_TRUE(stmt) << stmt.error().message;
    while (stmt && *stmt->step()) out.push_back(stmt->column_text(0));
    return out;
  }

 private:
  // Declared first, so the folder goes after the database is closed.
  ::cv::testing::TempDir temp_;
  ClipboardModule module_;
  std::filesystem::path images_;
  std::optional<core::Database> db_;
  std::optional<core::ConnectionGuard> guard_;
};

}  // namespace cv::clipboard::testing
