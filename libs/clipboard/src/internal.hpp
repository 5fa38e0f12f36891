// What the store's sources share: SQL failures as store errors, Unicode
// blanks, content hashes and the picture files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cv/clipboard/store.hpp"

namespace cv::clipboard::detail {

inline cv::unexpected<ClipStoreError> db_failure(core::SqliteError e) {
  return cv::unexpected(ClipStoreError(ClipStoreError::Db{std::move(e)}));
}
inline cv::unexpected<ClipStoreError> not_found(std::int64_t id) {
  return cv::unexpected(ClipStoreError(ClipStoreError::NotFound{id}));
}

// Steps the statement to its end, mapping every row with read_clip_entry.
StoreResult<std::vector<records::ClipEntry>> read_entries(core::Statement& stmt);

// The text without leading and trailing Unicode white space. Bytes that are
// not UTF-8 count as text.
std::string_view trim_blanks(std::string_view text);
// Unicode scalar values; a byte that starts no valid sequence counts as one.
std::size_t count_chars(std::string_view text);
// Bytes that are not UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

using Hash = std::array<std::uint8_t, 32>;
Hash blake3(std::span<const std::uint8_t> bytes);
// BLAKE3 of `prefix` followed by `content`.
Hash blake3(std::string_view prefix, std::string_view content);

// 32 lower-case hex digits of the hash's first 16 bytes, a dot and `ext`.
std::string picture_file_name(const Hash& hash, std::string_view ext);
// A name that stays inside the folder it is joined to: not empty, not "." or
// "..", no "/" and no NUL. Stored names are outside input.
bool is_plain_file_name(std::string_view name);
// Creates the folder (0700) and any missing parents, or closes the one there
// to others; a link in its place is refused. Answers the system's text on
// failure.
cv::expected<void, std::string> create_images_dir(const std::filesystem::path& dir);
// Writes `bytes` as `dir`/`name` unless that name exists: into a 0600 temp
// file in the folder, then linked to its name, so the name never holds half
// a picture and an existing file is never replaced. True when this call wrote it.
cv::expected<bool, std::error_code> write_picture_once(const std::filesystem::path& dir, const std::string& name,
                                                       std::span<const std::uint8_t> bytes);
// Unlinks the file, never a folder; a failure is ignored.
void remove_file(const std::filesystem::path& path);

// While it lives, what the connection deletes is overwritten with zeros where
// it lay, in pages that stay in use and in pages set free alike (FAST mode
// leaves a freed page as it was). The mode before comes back afterwards: the
// connection is shared with the notes. False when it could not be set.
class OverwriteDeleted {
 public:
  explicit OverwriteDeleted(core::Connection& c);
  ~OverwriteDeleted();
  OverwriteDeleted(const OverwriteDeleted&) = delete;
  OverwriteDeleted& operator=(const OverwriteDeleted&) = delete;
  explicit operator bool() const { return set_; }

 private:
  core::Connection& c_;
  std::int64_t before_ = 0;
  bool set_ = false;
};

// While it lives, commits of the connection are not synced to the disk one by one (SQLite's
// synchronous NORMAL; checkpoints still are), then the mode before comes back. For retention's
// many short transactions: a sync each cost more than the transaction on a busy disk, and a
// removal that a power cut undoes is only done again by the next pass. Set outside a transaction.
class UnsyncedCommits {
 public:
  explicit UnsyncedCommits(core::Connection& c);
  ~UnsyncedCommits();
  UnsyncedCommits(const UnsyncedCommits&) = delete;
  UnsyncedCommits& operator=(const UnsyncedCommits&) = delete;

 private:
  core::Connection& c_;
  std::int64_t before_ = -1;
};

// After entries were deleted outside a transaction: the write-ahead log,
// which still holds the pages as they were before, is copied into the
// database and emptied. Best effort: a reader elsewhere may hold it.
void checkpoint_deleted(core::Connection& c);

}  // namespace cv::clipboard::detail
