/*
 * Turns a captured text, file list or picture into a row of clip_entries and reads rows back as
 * records. An item is first reduced to content, hash, kind and size; the hash then decides between
 * skipping a repeat, bumping the existing row and inserting a new one. Pictures go to a file
 * before their row is inserted, and the file is removed again if the insert fails. Two scope
 * guards change a connection's SQLite settings for their lifetime and put them back. SQLite
 * failures travel up as ClipStoreError, while a refused item is an ordinary outcome.
 */
#include "cv/clipboard/store.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include "cv/overload.hpp"
#include "internal.hpp"

namespace cv::clipboard {

namespace {

using core::SqliteError;
using core::Statement;
using Type = Statement::Type;

// What one captured item becomes in its row.
struct Derived {
  std::string content;
  detail::Hash hash;
  // Points at a string literal, so it needs no owner.
  std::string_view kind;
  std::int64_t byte_size = 0;
  // Borrowed from the CaptureItem and null for text and files; it must not be used after the item
  // is gone.
  const PreparedImage* image = nullptr;
};

// The separator goes between paths only: "/a" and "/b" give "/a\n/b", and a single path stays as
// it is.
std::string joined_paths(std::span<const std::string> paths) {
  std::string content;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) content += '\n';
    content += paths[i];
  }
  return content;
}

// Each kind hashes with its own prefix, so a text can never share a hash
// (and so an entry) with a file list or a picture: picture bytes start with
// their format's signature, never with "text\n" or "files\n".
cv::expected<Derived, SkipReason> derive(const CaptureItem& item, const ClipLimits& limits) {
  return std::visit(Overload{
                        [&](const CaptureItem::Text& t) -> cv::expected<Derived, SkipReason> {
                          // Trimming only decides whether anything is there; the text is stored
                          // and hashed with its blanks, so "a" and "a " are two entries.
                          if (detail::trim_blanks(t.text).empty()) return cv::unexpected(SkipReason::Empty);
                          // The limit is in bytes, and a text of exactly max_text_bytes is still
                          // accepted.
                          if (t.text.size() > limits.max_text_bytes) return cv::unexpected(SkipReason::TooLarge);
                          return Derived{std::string(t.text), detail::blake3("text\n", t.text), "text",
                                         static_cast<std::int64_t>(t.text.size())};
                        },
                        [&](const CaptureItem::Files& f) -> cv::expected<Derived, SkipReason> {
                          if (f.paths.empty()) return cv::unexpected(SkipReason::Empty);
                          std::string content = joined_paths(f.paths);
                          // Hash and size are taken before the move below, which leaves content
                          // unspecified.
                          const auto hash = detail::blake3("files\n", content);
                          const auto size = static_cast<std::int64_t>(content.size());
                          return Derived{std::move(content), hash, "files", size};
                        },
                        [&](const CaptureItem::Image& i) -> cv::expected<Derived, SkipReason> {
                          const PreparedImage& image = i.image.get();
                          // A picture has no text of its own, so its content is a made-up line
                          // such as "image ảnh png 640x480". The insert trigger indexes it, which
                          // lets a search find pictures by format or size. The size counts the
                          // picture's bytes, not this line.
                          return Derived{fmt::format("image ảnh {} {}x{}", image.ext, image.width, image.height),
                                         image.hash, "image", static_cast<std::int64_t>(image.bytes.size()), &image};
                        },
                    },
                    item.value);
}

// now - last < window in signed arithmetic (a clock that went back counts as
// inside the window), without overflowing for any pair of times.
bool within(std::int64_t now, std::int64_t last, std::int64_t window) {
  // Unsigned subtraction wraps instead of overflowing, and the gap between any two 64-bit signed
  // times fits in 64 unsigned bits.
  const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
  // Here now - last is negative, so any positive window holds it. For a zero or negative window
  // the test is turned round: with now 100, last 103 and window -5, 3 > 5 is false, just as -3 <
  // -5 is.
  if (now < last) return window > 0 || u(last) - u(now) > 0 - u(window);
  // The upper end is exclusive: with a window of 2000, a gap of 1999 is inside and a gap of 2000
  // is not.
  return window > 0 && u(now) - u(last) < u(window);
}

constexpr std::string_view kFindHash = "SELECT id, last_copied_at FROM clip_entries WHERE content_hash = ?1";
// MAX over an empty table still returns one row, holding NULL, so the reader has to test for NULL
// as well as for a row.
constexpr std::string_view kNewest = "SELECT MAX(last_copied_at) FROM clip_entries";
// first_copied_at, pinned and source_app keep their values from before the bump.
constexpr std::string_view kBump =
    "UPDATE clip_entries SET last_copied_at = ?2, copy_count = copy_count + 1 WHERE id = ?1";
// ?5 fills both times, so a new entry starts with them equal; pinned and copy_count come from the
// table's defaults, 0 and 1.
constexpr std::string_view kInsert =
    "INSERT INTO clip_entries\n"
    "           (content, content_hash, kind, source_app, first_copied_at, last_copied_at, mime, blob, byte_size, width, height, thumb)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// The text is formatted on the first call and kept, so the reference stays valid for later
// callers.
const std::string& get_sql() {
  static const std::string sql = fmt::format("SELECT {} FROM clip_entries WHERE id = ?1", CLIP_ENTRY_COLUMNS);
  return sql;
}

SqliteError mismatch() { return core::sqlite_error_for_code(SQLITE_MISMATCH); }

}  // namespace

std::string ClipStoreError::text() const {
  return std::visit(Overload{
                        [](const Db& e) { return fmt::format("database error: {}", e.error.message); },
                        [](const NotFound& e) { return fmt::format("clipboard entry {} not found", e.id); },
                        [](const File& e) { return fmt::format("file error: {}", e.message); },
                        [](const DiskFull&) { return std::string("the disk is full"); },
                    },
                    variant());
}

std::string_view name(SkipReason reason) {
  switch (reason) {
    case SkipReason::Empty: return "Empty";
    case SkipReason::TooLarge: return "TooLarge";
    case SkipReason::Repeat: return "Repeat";
    case SkipReason::BadImage: return "BadImage";
  }
  // Reached only by a value outside the cases above; leaving out a default lets compilers warn
  // about an unhandled enumerator.
  return "Unknown";
}

// ClipStore::thumb takes this form apart again, so the two must change together. Id 42 and file
// a.png give the prefix followed by "42/a.png".
std::string thumb_path(std::int64_t id, std::string_view file_name) {
  return fmt::format("{}{}/{}", THUMB_PATH_PREFIX, id, file_name);
}

// A path that does not parse, or that matches no stored thumbnail, gives an empty answer; only a
// database failure is an error.
StoreResult<std::optional<std::vector<std::uint8_t>>> ClipStore::thumb(core::Connection& c, std::string_view path) {
  using Answer = std::optional<std::vector<std::uint8_t>>;
  if (!path.starts_with(THUMB_PATH_PREFIX)) return Answer();
  path.remove_prefix(THUMB_PATH_PREFIX.size());
  const auto slash = path.find('/');
  // At most 18 digits are taken, and 999999999999999999 is below the 64-bit signed maximum, so the
  // sum below cannot overflow.
  if (slash == std::string_view::npos || slash == 0 || slash > 18) return Answer();
  std::int64_t id = 0;
  for (char ch : path.substr(0, slash)) {
    if (ch < '0' || ch > '9') return Answer();
    // For "42" the id goes from 0 to 4 and then to 4 * 10 + 2 = 42.
    id = id * 10 + (ch - '0');
  }
  // The file name must match as well as the id. SQLite may give a deleted row's id to a new one,
  // and an old path must not then show another entry's picture.
  auto stmt = c.prepare("SELECT thumb FROM clip_entries WHERE id = ?1 AND blob = ?2 AND thumb IS NOT NULL");
  if (!stmt) return detail::db_failure(stmt.error());
  auto bound = stmt->bind(1, id);
  if (bound) bound = stmt->bind(2, path.substr(slash + 1));
  if (!bound) return detail::db_failure(bound.error());
  auto row = stmt->step();
  if (!row) return detail::db_failure(row.error());
  if (!*row || stmt->column_type(0) != Type::Blob) return Answer();
  const auto png = stmt->column_blob(0);
  // Copied out because SQLite's column memory does not outlive the statement's current row.
  return Answer(std::vector<std::uint8_t>(png.begin(), png.end()));
}

// Columns are read by position, so this depends on the order in CLIP_ENTRY_COLUMNS: 5 is the
// source app, 10 and 11 the size in pixels, 12 the picture's file name. The statement must be
// standing on a row.
cv::expected<records::ClipEntry, SqliteError> read_clip_entry(const Statement& row) {
  // Stored values are outside input: a column of the wrong type is an error,
  // never a silent conversion.
  auto integer = [&](int i) -> cv::expected<std::int64_t, SqliteError> {
    if (row.column_type(i) != Type::Integer) return cv::unexpected(mismatch());
    return row.column_int64(i);
  };
  auto optional_integer = [&](int i) -> cv::expected<std::optional<std::int64_t>, SqliteError> {
    if (row.column_is_null(i)) return std::optional<std::int64_t>();
    return integer(i);
  };
  auto text = [&](int i) -> cv::expected<std::string, SqliteError> {
    if (row.column_type(i) != Type::Text) return cv::unexpected(mismatch());
    return row.column_text(i);
  };
  records::ClipEntry e;
  auto id = integer(0);
  auto kind = text(1);
  auto preview = text(2);
  auto chars = integer(3);
  auto pinned = integer(4);
  auto first = integer(6);
  auto last = integer(7);
  auto copies = integer(8);
  auto size = integer(9);
  auto width = optional_integer(10);
  auto height = optional_integer(11);
  // Everything is checked before the first dereference; a null width or height passes, since the
  // outer value is present and the inner one empty.
  if (!id || !kind || !preview || !chars || !pinned || !first || !last || !copies || !size || !width || !height)
    return cv::unexpected(mismatch());
  e.id = *id;
  e.kind = std::move(*kind);
  e.preview = std::move(*preview);
  e.chars = *chars;
  e.pinned = *pinned != 0;
  if (!row.column_is_null(5)) {
    auto source = text(5);
    if (!source) return cv::unexpected(source.error());
    e.source_app = std::move(*source);
  }
  e.first_copied_at = *first;
  e.last_copied_at = *last;
  e.copy_count = *copies;
  e.byte_size = *size;
  e.width = *width;
  e.height = *height;
  // The record carries a path for the thumbnail, not its bytes; those are fetched later through
  // ClipStore::thumb.
  if (!row.column_is_null(12)) {
    auto file_name = text(12);
    if (!file_name) return cv::unexpected(file_name.error());
    e.thumb = thumb_path(e.id, *file_name);
  }
  return e;
}

namespace detail {

// Steps a prepared and bound statement to its end. One unreadable row fails the whole read and
// drops the entries gathered so far; no rows at all give an empty list.
StoreResult<std::vector<records::ClipEntry>> read_entries(Statement& stmt) {
  std::vector<records::ClipEntry> entries;
  while (true) {
    auto row = stmt.step();
    if (!row) return db_failure(row.error());
    if (!*row) return entries;
    auto entry = read_clip_entry(stmt);
    if (!entry) return db_failure(entry.error());
    entries.push_back(std::move(*entry));
  }
}

// With secure_delete on, SQLite overwrites deleted content with zeros. The former mode is read
// first so that the destructor can restore it; set_ records whether the switch worked.
OverwriteDeleted::OverwriteDeleted(core::Connection& c) : c_(c) {
  auto mode = c.prepare("PRAGMA secure_delete");
  if (!mode) return;
  if (auto row = mode->step(); row && *row) before_ = mode->column_int64(0);
  set_ = c.execute_batch("PRAGMA secure_delete = ON").has_value();
}

OverwriteDeleted::~OverwriteDeleted() {
  // SQLite reports 0 for OFF, 1 for ON and 2 for FAST. A mode that was already ON needs no
  // restoring.
  if (!set_ || before_ == 1) return;
  (void)c_.execute_batch(before_ == 2 ? "PRAGMA secure_delete = FAST" : "PRAGMA secure_delete = OFF");
}

// SQLite reports 0 for OFF, 1 for NORMAL, 2 for FULL and 3 for EXTRA, so only 2 and 3 are lowered.
// In WAL mode NORMAL skips the sync at each commit: a power cut may lose the latest commits but
// does not corrupt the database. SQLite refuses the change inside a transaction; before_ then
// becomes -1 and the destructor does nothing.
UnsyncedCommits::UnsyncedCommits(core::Connection& c) : c_(c) {
  auto mode = c.prepare("PRAGMA synchronous");
  if (!mode) return;
  if (auto row = mode->step(); row && *row) before_ = mode->column_int64(0);
  // Only ever less syncing than the connection's own, never more.
  if (before_ > 1 && !c.execute_batch("PRAGMA synchronous = NORMAL")) before_ = -1;
}

UnsyncedCommits::~UnsyncedCommits() {
  if (before_ > 1) (void)c_.execute_batch(before_ == 2 ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = EXTRA");
}

// Deleted text can survive in older page images in the write-ahead log. TRUNCATE copies the log
// into the database and cuts it to zero length. The result is ignored, so a checkpoint held up by
// another connection is not reported.
void checkpoint_deleted(core::Connection& c) {
  if (c.in_transaction()) return;  // the log cannot be emptied inside one; a later checkpoint does it
  (void)c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace detail

StoreResult<records::ClipEntry> ClipStore::get(core::Connection& c, std::int64_t id) {
  auto stmt = c.prepare(get_sql());
  if (!stmt) return detail::db_failure(stmt.error());
  if (auto r = stmt->bind(1, id); !r) return detail::db_failure(r.error());
  auto row = stmt->step();
  if (!row) return detail::db_failure(row.error());
  if (!*row) return detail::not_found(id);
  auto entry = read_clip_entry(*stmt);
  if (!entry) return detail::db_failure(entry.error());
  return std::move(*entry);
}

// A content hash already in the table leads to a skip or a bump, and a new one to an insert.
// Refused and repeated items come back as Skipped in a successful result; a repeat also carries
// the id of its entry.
StoreResult<StoreOutcome> ClipStore::add(core::Connection& c, const std::filesystem::path& images_dir,
                                         const CaptureItem& item, std::optional<std::string_view> source_app,
                                         std::int64_t now, const ClipLimits& limits) {
  auto derived = derive(item, limits);
  if (!derived) return StoreOutcome{StoreOutcome::Skipped{derived.error(), std::nullopt}};
  const std::span<const std::uint8_t> hash(derived->hash);

  auto find = c.prepare(kFindHash);
  if (!find) return detail::db_failure(find.error());
  if (auto r = find->bind_blob(1, hash); !r) return detail::db_failure(r.error());
  auto found = find->step();
  if (!found) return detail::db_failure(found.error());
  if (*found) {
    // Copied into locals because the reset below ends the row they come from.
    const std::int64_t id = find->column_int64(0);
    const std::int64_t last = find->column_int64(1);
    auto newest = c.prepare(kNewest);
    if (!newest) return detail::db_failure(newest.error());
    auto row = newest->step();
    if (!row) return detail::db_failure(row.error());
    // A repeat must be the latest entry as well as recent. After copying A, B and A again within
    // the window, A is not the newest, so it is bumped back to the top instead of skipped.
    const bool is_newest = *row && !newest->column_is_null(0) && newest->column_int64(0) == last;
    // Both reads end before the write: a statement still open at the commit holds its snapshot of
    // the WAL, so the automatic checkpoint could move nothing and the WAL would grow with every copy.
    find->reset();
    newest->reset();
    if (is_newest && within(now, last, limits.dedup_window_ms))
      return StoreOutcome{StoreOutcome::Skipped{SkipReason::Repeat, id}};
    auto bump = c.prepare(kBump);
    if (!bump) return detail::db_failure(bump.error());
    if (auto r = bump->bind_all(id, now); !r) return detail::db_failure(r.error());
    if (auto r = bump->run(); !r) {
      // SQLite keeps the primary code in the low byte of an extended one: 266 & 0xff is 10,
      // SQLITE_IOERR. The mask lets extended variants match too.
      if ((r.error().code & 0xff) == SQLITE_FULL) return cv::unexpected(ClipStoreError(ClipStoreError::DiskFull{}));
      return detail::db_failure(r.error());
    }
    // Read again so that the caller gets the new time and count.
    auto entry = get(c, id);
    if (!entry) return cv::unexpected(entry.error());
    return StoreOutcome{StoreOutcome::Bumped{std::move(*entry)}};
  }

  const PreparedImage* image = derived->image;
  std::optional<std::string> file_name;
  bool wrote_picture = false;
  if (image) {
    if (auto r = detail::create_images_dir(images_dir); !r)
      return cv::unexpected(ClipStoreError(ClipStoreError::File{r.error()}));
    file_name = detail::picture_file_name(image->hash, image->ext);
    auto written = detail::write_picture_once(images_dir, *file_name, image->bytes);
    if (!written) {
      // std::errc has no name for an exceeded disk quota, so EDQUOT is compared by raw value; both
      // cases mean there is no room for the picture.
      if (written.error() == std::errc::no_space_on_device || written.error().value() == EDQUOT)
        return cv::unexpected(ClipStoreError(ClipStoreError::DiskFull{}));
      return cv::unexpected(ClipStoreError(ClipStoreError::File{written.error().message()}));
    }
    // Decides whether a failed insert removes the file. When it is false the file stays, since
    // this call did not write it.
    wrote_picture = *written;
  }
  // A row that cannot be stored takes the picture written for it along: nothing half kept.
  const auto failed = [&](core::SqliteError e) -> cv::unexpected<ClipStoreError> {
    if (wrote_picture) detail::remove_file(images_dir / *file_name);
    if ((e.code & 0xff) == SQLITE_FULL) return cv::unexpected(ClipStoreError(ClipStoreError::DiskFull{}));
    return detail::db_failure(std::move(e));
  };
  auto insert = c.prepare(kInsert);
  if (!insert) return failed(insert.error());
  // This fills ?1; the others are bound by number, and the first failure skips the rest. Text and
  // file items have no picture, so its columns get std::nullopt.
  auto bound = insert->bind_all(derived->content);
  if (bound) bound = insert->bind_blob(2, hash);
  if (bound) bound = insert->bind(3, derived->kind);
  if (bound) bound = insert->bind(4, source_app);
  if (bound) bound = insert->bind(5, now);
  if (bound) bound = image ? insert->bind(6, image->mime) : insert->bind(6, std::nullopt);
  if (bound) bound = insert->bind(7, file_name);
  if (bound) bound = insert->bind(8, derived->byte_size);
  if (bound) bound = image ? insert->bind(9, std::int64_t{image->width}) : insert->bind(9, std::nullopt);
  if (bound) bound = image ? insert->bind(10, std::int64_t{image->height}) : insert->bind(10, std::nullopt);
  if (bound) bound = image ? insert->bind_blob(11, image->thumb) : insert->bind(11, std::nullopt);
  if (!bound) return failed(bound.error());
  if (auto r = insert->run(); !r) return failed(r.error());
  // id is an INTEGER PRIMARY KEY and so the rowid itself. It must be read before another insert on
  // this connection replaces it.
  auto entry = get(c, c.last_insert_rowid());
  if (!entry) return cv::unexpected(entry.error());
  return StoreOutcome{StoreOutcome::Inserted{std::move(*entry)}};
}

}  // namespace cv::clipboard
