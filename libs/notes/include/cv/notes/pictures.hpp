// Note pictures: stored once each, as PNG or JPEG files named by the BLAKE3
// hash of their own bytes, in one folder. A note refers to a picture with
// "cvimg:" and that hash in its body; the folder listing is the catalogue and
// the note bodies the only record of what is in use.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cv/core/sqlite.hpp"
#include "cv/notes/error.hpp"

namespace cv::notes {

// What import accepts and produces. The program uses the defaults; tests
// pass smaller ones to reach every road with small pictures.
struct PictureLimits {
  std::size_t max_input_bytes = 20971520;
  std::uint32_t max_open_side = 20000;  // of width and height, checked from the header
  std::uint64_t max_decoder_bytes = 536870912;
  std::uint32_t max_stored_side = 1600;  // the longer side after import
  std::size_t max_png_bytes = 1048576;   // larger PNGs are stored as JPEG
  int jpeg_quality = 82;
  std::size_t max_jpeg_bytes = 8388608;
};

// The largest picture accepted from another device.
inline constexpr std::size_t kMaxReceivedPictureBytes = 8388608;

inline constexpr std::string_view kPngMime = "image/png";
inline constexpr std::string_view kJpegMime = "image/jpeg";

struct PreparedPicture {
  std::string id;  // the lower-case hex BLAKE3 hash of `bytes`
  std::vector<std::uint8_t> bytes;
  std::string_view mime;  // kPngMime or kJpegMime
};

struct LoadedPicture {
  std::vector<std::uint8_t> bytes;
  std::string_view mime;
};

// 64 characters of 0-9 and a-f; every name built from an id is checked first.
bool is_picture_id(std::string_view text);

// The ids that "cvimg:" references in a body, in order of first appearance.
std::vector<std::string> picture_refs(std::string_view body);

// Every id referenced by any row, tombstones and conflict copies included.
// The caller holds the database lock.
NotesResult<std::unordered_set<std::string>> referenced_picture_ids(core::Connection& c);

// Any picture we decode, turned upright by its EXIF orientation, shrunk to
// the stored bound with Lanczos3 and encoded as PNG, or as JPEG on white when
// the PNG is too large. The same input always gives the same bytes.
NotesResult<PreparedPicture> import_picture(std::span<const std::uint8_t> data, const PictureLimits& limits = {});

// Writes the picture as {id}.png or {id}.jpg, through a temporary file that
// is renamed into place, readable by the user alone. A picture already there
// is not written again, but its modification time is renewed: the daily
// clean-up counts a picture's age from it, and the caller is about to refer to
// the picture.
NotesResult<std::filesystem::path> store_picture(const std::filesystem::path& folder, const PreparedPicture& picture);

// Strict padded base64 of a picture file (blanks around it allowed), imported
// and stored; answers its id.
NotesResult<std::string> add_picture_base64(const std::filesystem::path& folder, std::string_view text,
                                            const PictureLimits& limits = {});

// Stores a picture from another device exactly as it came: only a PNG or JPEG
// of at most kMaxReceivedPictureBytes whose hash is its id.
NotesResult<void> store_received_picture(const std::filesystem::path& folder, std::string_view id,
                                         std::span<const std::uint8_t> bytes);

// The stored bytes unchanged (the PNG when both forms exist); none when there
// is no file of that id.
NotesResult<std::optional<LoadedPicture>> load_picture(const std::filesystem::path& folder, std::string_view id);
// "data:{mime};base64,{bytes}", or none when there is no file.
NotesResult<std::optional<std::string>> picture_data_url(const std::filesystem::path& folder, std::string_view id);
bool picture_exists(const std::filesystem::path& folder, std::string_view id);

// Deletes the files named by an id (any extension) that no row references and
// that were last modified at least `min_age` ago; a time in the future keeps
// a file. Answers how many were deleted: 0 for a folder that cannot be
// listed. The caller holds the database lock for the whole call, so no note
// changes meanwhile.
NotesResult<std::size_t> remove_unused_pictures(core::Connection& c, const std::filesystem::path& folder,
                                                std::chrono::seconds min_age);

}  // namespace cv::notes
