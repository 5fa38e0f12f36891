// The clipboard history store: one row of clip_entries per distinct content,
// pictures as files in the images folder. It keeps no state; every operation
// runs on a connection the caller has locked for the whole operation, and no
// operation opens a transaction of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv/clipboard/item.hpp"
#include "cv/clipboard/limits.hpp"
#include "cv/core/sqlite.hpp"
#include "cv/expected.hpp"
#include "cv/records/clipboard.hpp"
#include "cv/variant_error.hpp"

namespace cv::clipboard {

struct ClipStoreErrorCases {
  struct Db {
    core::SqliteError error;
  };
  struct NotFound {
    std::int64_t id;
  };
  // Creating the images folder or writing a picture file failed.
  struct File {
    std::string message;  // the system's text
  };
  // The disk (or the user's quota) is full: nothing of the entry was kept.
  struct DiskFull {};
};

class ClipStoreError : public ClipStoreErrorCases,
                       public VariantError<ClipStoreErrorCases::Db, ClipStoreErrorCases::NotFound,
                                           ClipStoreErrorCases::File, ClipStoreErrorCases::DiskFull> {
 public:
  using VariantError::VariantError;

  // "database error: {}", "clipboard entry {} not found" or "file error: {}".
  std::string text() const;
};

template <class T>
using StoreResult = cv::expected<T, ClipStoreError>;

struct StoreOutcome {
  struct Inserted {
    records::ClipEntry entry;
  };
  // An entry of the same content moved to the top, as read after the change.
  struct Bumped {
    records::ClipEntry entry;
  };
  struct Skipped {
    SkipReason reason;
    std::optional<std::int64_t> repeated;  // for Repeat: the entry whose content came again
  };
  std::variant<Inserted, Bumped, Skipped> value;
};

// What an entry puts back on the clipboard.
struct PasteContent {
  struct Text {
    std::string text;
  };
  struct Image {
    std::filesystem::path path;  // in the images folder
    std::string mime;
  };
  struct Files {
    std::vector<std::string> paths;
  };
  std::variant<Text, Image, Files> value;
};

// The only conditions rows are deleted by. Those with a value bind it as the
// one parameter; the others ignore it. Callers cannot pass SQL of their own.
enum class DeleteCondition {
  Id,                    // the entry whose id is the value
  Unpinned,              // every unpinned entry
  All,                   // every entry
  UnpinnedOlderThan,     // unpinned entries last copied before the value (Unix ms)
  UnpinnedBeyondNewest,  // unpinned entries other than the value newest unpinned ones
};

// The columns every query of entries selects, in the order read_clip_entry
// maps them. A file list's preview is every path; other contents are cut to
// 400 characters. The thumbnail itself is never read with a list: its row
// names the picture's file, which its address is made of.
inline constexpr std::string_view CLIP_ENTRY_COLUMNS =
    "id, kind, CASE kind WHEN 'files' THEN content ELSE substr(content, 1, 400) END,\n"
    "                          length(content), pinned, source_app, first_copied_at, last_copied_at, copy_count,\n"
    "                          byte_size, width, height, CASE WHEN thumb IS NULL THEN NULL ELSE blob END";

// One row of CLIP_ENTRY_COLUMNS; a column holding a value of the wrong type
// is SQLite's "datatype mismatch".
cv::expected<records::ClipEntry, core::SqliteError> read_clip_entry(const core::Statement& row);

// Where the pages fetch an entry's thumbnail from the program's own origin:
// "/clip-thumb/<id>/<picture file name>". The file name is the picture's
// content hash, so an address never names another picture, even when an id
// is used again after a delete, and the web view may keep it for good.
inline constexpr std::string_view THUMB_PATH_PREFIX = "/clip-thumb/";
std::string thumb_path(std::int64_t id, std::string_view file_name);

class ClipStore {
 public:
  ClipStore() = delete;

  // Stores a copied item, or moves the entry of the same content to the top.
  // `now` is the capture time, the same for the whole call.
  static StoreResult<StoreOutcome> add(core::Connection& c, const std::filesystem::path& images_dir,
                                       const CaptureItem& item, std::optional<std::string_view> source_app,
                                       std::int64_t now, const ClipLimits& limits);
  static StoreResult<records::ClipEntry> get(core::Connection& c, std::int64_t id);
  // The PNG thumbnail a thumb_path names; none when no entry holds a
  // thumbnail at that address.
  static StoreResult<std::optional<std::vector<std::uint8_t>>> thumb(core::Connection& c, std::string_view path);

  // Newest first, pinned entries before the others. A kind names "text",
  // "image" or "files"; any other names nothing and finds nothing.
  static StoreResult<std::vector<records::ClipEntry>> list(core::Connection& c, std::optional<std::string_view> kind,
                                                           std::uint32_t limit);
  // A query of 3 or more characters matches anywhere in the content through
  // the trigram index (case and accents folded); 1 or 2 characters look only
  // among the newest 500 entries; blanks alone list.
  static StoreResult<std::vector<records::ClipEntry>> search(core::Connection& c, std::string_view query,
                                                             std::optional<std::string_view> kind, std::uint32_t limit);
  static StoreResult<records::ClipEntry> set_pinned(core::Connection& c, std::int64_t id, bool pinned);
  // Marks an entry as just used, which makes it young again for retention.
  static StoreResult<void> touch(core::Connection& c, std::int64_t id, std::int64_t now);

  // Deletes the rows first and then their picture files, ignoring files that
  // cannot be removed; answers the number of rows deleted.
  static StoreResult<std::uint64_t> delete_where(core::Connection& c, const std::filesystem::path& images_dir,
                                                 DeleteCondition condition, std::int64_t value = 0);
  // An id that does not exist is no error.
  static StoreResult<void> delete_entry(core::Connection& c, const std::filesystem::path& images_dir, std::int64_t id);
  static StoreResult<std::uint64_t> clear(core::Connection& c, const std::filesystem::path& images_dir,
                                          bool keep_pinned);

  // Reads the stored content; does not look at the file system.
  static StoreResult<PasteContent> paste_content(core::Connection& c, const std::filesystem::path& images_dir,
                                                 std::int64_t id);

  // Removes every file directly in the images folder whose name no entry
  // holds. A folder that cannot be listed is not an error.
  static StoreResult<void> sweep_orphans(core::Connection& c, const std::filesystem::path& images_dir);
};

}  // namespace cv::clipboard
