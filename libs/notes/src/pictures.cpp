/*
 * Turns picture bytes into files named by their own hash, and finds, reads and removes those
 * files. Pictures added here pass through import_picture, which re-encodes them, while those from
 * other devices keep their bytes and must match their id; both end in store_picture. Clean-up
 * gathers the ids in all note bodies through picture_refs and deletes old files outside that set.
 * It depends on store_picture renewing the modification time, which protects a picture whose note
 * is not yet written.
 */
#include "cv/notes/pictures.hpp"

#include <blake3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <system_error>

#include "cv/base64.hpp"
#include "cv/file_io.hpp"
#include "cv/imaging/decode.hpp"
#include "cv/imaging/flatten.hpp"
#include "cv/imaging/jpeg_encode.hpp"
#include "cv/imaging/orientation.hpp"
#include "cv/imaging/png_capped.hpp"
#include "cv/imaging/resize.hpp"
#include "cv/unique_fd.hpp"
#include "rows.hpp"
#include "unicode.hpp"

namespace cv::notes {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "cvimg:";
// Two hex digits for each of the 32 bytes of a BLAKE3 hash.
constexpr std::size_t kIdLength = 64;
constexpr std::string_view kUnreadable = "not a picture Corvantis can read";
constexpr std::string_view kNotAPicture = "not a picture";

// Capitals are refused, so that one hash has one spelling and one file name, matching what
// blake3_hex writes.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string blake3_hex(std::span<const std::uint8_t> bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  std::uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * BLAKE3_OUT_LEN);
  // High half first: the byte 0xa7 becomes "a7".
  for (const std::uint8_t b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// Whatever is not JPEG is named as PNG, so callers must pass one of the two known types.
std::string_view extension_for(std::string_view mime) { return mime == kJpegMime ? "jpg" : "png"; }

// What a decoder's refusal tells the user. Refusals of the header or of the
// limits mean the picture cannot be opened at all; failures while decoding
// keep the codec's own text.
std::string decode_failure(imaging::ImageError error) {
  switch (error) {
    case imaging::ImageError::UnknownFormat:
    case imaging::ImageError::Unsupported:
    case imaging::ImageError::TooLarge: return std::string(kUnreadable);
    default: return std::string(imaging::text(error));
  }
}

// Whether a decoder accepts the header. Every decoder checks the header's
// sizes against the limits before it allocates pixels, so limits that admit
// nothing make it stop right there: TooLarge then means the header was read.
bool header_accepted(std::span<const std::uint8_t> data) {
  const auto probe = imaging::decode(data, imaging::Limits{0, 0, 0, 0});
  // Even a successful decode counts as a refusal here; only TooLarge shows that the header was
  // understood.
  return !probe && probe.error() == imaging::ImageError::TooLarge;
}

// Two stores of one id write the same temporary name; within the process
// they take turns. Content addressing makes their bytes identical anyway.
std::mutex& write_mutex() {
  static std::mutex m;
  return m;
}

// Writes, flushes and closes the temporary file before renaming it, so the final name never shows
// a half-written picture. Both paths must lie on one file system, as rename cannot cross between
// two.
NotesResult<void> write_file_atomically(const fs::path& temp, const fs::path& final,
                                        std::span<const std::uint8_t> bytes) {
  // Held from the truncating open to the rename; otherwise a second store of the same id could
  // empty the file the first is about to rename.
  const std::lock_guard lock(write_mutex());
  // What failed part way leaves no piece behind; a full disk is told as such.
  const auto failed = [&](std::error_code e) -> NotesResult<void> {
    (void)::unlink(temp.c_str());
    // An exceeded quota is compared by its errno value because std::errc has no name for it.
    if (e == std::errc::no_space_on_device || e.value() == EDQUOT) return cv::unexpected(NotesError::DiskFull{});
    return picture_failure(e.message());
  };
  // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, rather than writing
  // to the link's target.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    // Nothing was opened, so this path reports the error without the unlink that failed() does.
    const auto e = errno_code();
    if (e == std::errc::no_space_on_device || e.value() == EDQUOT) return cv::unexpected(NotesError::DiskFull{});
    return picture_failure(e.message());
  }
  // A temporary file left by an earlier failure may carry other permissions.
  if (::fchmod(fd.get(), 0600) != 0) return failed(errno_code());
  if (auto e = write_all(fd.get(), bytes)) return failed(e);
  // Without the flush a crash could leave the final name on data that never reached the disk.
  // errno is read as the argument, before failed() calls unlink, which may change it.
  if (::fsync(fd.get()) != 0) return failed(errno_code());
  // Closing can still report a delayed write error, so it is checked while the final name is
  // untouched.
  if (auto e = fd.close()) return failed(e);
  if (::rename(temp.c_str(), final.c_str()) != 0) return failed(errno_code());
  return {};
}

// The whole file, none when it does not exist.
cv::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_whole(const fs::path& path) {
  auto read = read_whole_file(path, std::numeric_limits<std::size_t>::max());
  if (!read) {
    // Only a missing file becomes none; other errors, such as refused access, stay errors and are
    // not taken for an absent picture.
    if (read.error() == std::errc::no_such_file_or_directory) return std::optional<std::vector<std::uint8_t>>();
    return cv::unexpected(read.error().message());
  }
  return std::optional<std::vector<std::uint8_t>>(std::in_place, read->begin(), read->end());
}

}  // namespace

// Guards the paths built from ids: the accepted characters include neither slash nor dot, so such
// a name cannot lead out of the folder.
bool is_picture_id(std::string_view text) {
  if (text.size() != kIdLength) return false;
  for (const char c : text)
    if (!is_lower_hex(c)) return false;
  return true;
}

std::vector<std::string> picture_refs(std::string_view body) {
  std::vector<std::string> ids;
  // Searching on from the next character finds a reference inside a failed candidate: in
  // "cvimg:cvimg:" followed by a hash, the first candidate starts with "cvimg:" and is refused,
  // and the second prefix then matches.
  for (std::size_t at = body.find(kPrefix); at != std::string_view::npos; at = body.find(kPrefix, at + 1)) {
    const std::size_t start = at + kPrefix.size();
    // A later prefix would have even less text after it, so the scan can stop. In a body of 80
    // characters with the prefix at 20, the hash would start at 26 and only 54 characters remain.
    if (body.size() - start < kIdLength) break;
    const std::string_view candidate = body.substr(start, kIdLength);
    // Only the 64 characters after the prefix are examined; what follows them does not matter.
    if (!is_picture_id(candidate)) continue;
    if (std::find(ids.begin(), ids.end(), candidate) == ids.end()) ids.emplace_back(candidate);
  }
  return ids;
}

// A failed read returns the error, never the ids found so far: remove_unused_pictures would take
// the missing ones for unused.
NotesResult<std::unordered_set<std::string>> referenced_picture_ids(core::Connection& c) {
  auto stmt = c.prepare("SELECT body FROM notes");
  if (!stmt) return db_failure(stmt.error());
  std::unordered_set<std::string> ids;
  for (;;) {
    auto more = stmt->step();
    if (!more) return db_failure(more.error());
    if (!*more) return ids;
    auto body = detail::text_column(*stmt, 0);
    if (!body) return cv::unexpected(body.error());
    for (auto& id : picture_refs(*body)) ids.insert(std::move(id));
  }
}

NotesResult<PreparedPicture> import_picture(std::span<const std::uint8_t> data, const PictureLimits& limits) {
  if (data.empty()) return picture_failure("the file is empty");
  // A file of exactly the limit passes. The shift turns bytes into whole megabytes for the
  // message: 20971520 gives 20.
  if (data.size() > limits.max_input_bytes)
    return picture_failure("the file is over " + std::to_string(limits.max_input_bytes >> 20) + " MB");
  if (!imaging::sniff(data) || !header_accepted(data)) return picture_failure(std::string(kUnreadable));
  // One factor is widened first so that the product is computed in 64 bits; a side of 65536 would
  // already overflow 32. The default 20000 gives 400000000.
  const imaging::Limits open_limits{limits.max_open_side, limits.max_open_side,
                                    std::uint64_t{limits.max_open_side} * limits.max_open_side,
                                    limits.max_decoder_bytes};
  const auto orientation = imaging::exif_orientation(data);
  auto decoded = imaging::decode(data, open_limits);
  if (!decoded) return picture_failure(decode_failure(decoded.error()));
  imaging::Image image = std::move(*decoded);

  // Shrunk before it is turned upright, which is the same picture (the bound
  // is square and the filter works along each axis alone) at a fraction of
  // the turning's cost.
  const imaging::Size stored = imaging::fit_longest_side(image.size(), limits.max_stored_side);
  // With the default bound, 4000 by 3000 becomes 1600 by 1200; a picture whose size does not
  // change skips the filter and keeps its pixels.
  if (stored != image.size()) {
    auto resized = imaging::resize_lanczos3(image, stored);
    if (!resized) return picture_failure(std::string(imaging::text(resized.error())));
    image = std::move(*resized);
  }
  if (orientation) image = imaging::apply_orientation(image, *orientation);

  PreparedPicture picture;
  // A photograph seldom fits: the encoder gives up as soon as it passes the bound.
  auto png = imaging::encode_png_within(image, limits.max_png_bytes);
  // Two layers: an error means the encoding failed, while an empty success means the PNG passed
  // its bound and JPEG is tried instead.
  if (!png) return picture_failure(std::string(imaging::text(png.error())));
  if (*png) {
    picture.bytes = std::move(**png);
    picture.mime = kPngMime;
  } else {
    // JPEG has no transparency, so the picture is laid on white first.
    auto jpeg = imaging::encode_jpeg(imaging::flatten_on_white(image), limits.jpeg_quality);
    if (!jpeg) return picture_failure(std::string(imaging::text(jpeg.error())));
    // With the defaults this bound equals kMaxReceivedPictureBytes, so a picture imported here is
    // not refused for its size by another device.
    if (jpeg->size() > limits.max_jpeg_bytes) return picture_failure("the picture is still too big after shrinking");
    picture.bytes = std::move(*jpeg);
    picture.mime = kJpegMime;
  }
  // Hashes the encoded result, not the input, because store_received_picture checks the id against
  // the stored bytes.
  picture.id = blake3_hex(picture.bytes);
  return picture;
}

NotesResult<fs::path> store_picture(const fs::path& folder, const PreparedPicture& picture) {
  if (!is_picture_id(picture.id)) return picture_failure(std::string(kNotAPicture));
  const fs::path final = folder / (picture.id + "." + std::string(extension_for(picture.mime)));
  std::error_code ec;
  // The link itself is examined, not its target. If the status cannot be read, the code goes on to
  // the write.
  if (fs::symlink_status(final, ec).type() != fs::file_type::not_found && !ec) {
    // Renewed so that a clean-up running soon cannot take a picture that is
    // just being referred to again.
    if (::utimensat(AT_FDCWD, final.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0) return final;
    if (errno != ENOENT) return picture_failure(errno_code().message());
    // Removed in between: written anew below.
  }
  // A folder of ours, never a link's target.
  if (auto made = make_private_dir(folder)) return picture_failure(made.message());
  // The temporary name has the id as its stem, so remove_unused_pictures also collects one left
  // behind by a crash once it is old enough and unreferenced.
  const fs::path temp = folder / (picture.id + ".tmp");
  if (auto written = write_file_atomically(temp, final, picture.bytes); !written)
    return cv::unexpected(written.error());
  return final;
}

NotesResult<std::string> add_picture_base64(const fs::path& folder, std::string_view text,
                                            const PictureLimits& limits) {
  const auto decoded = base64::decode_strict(detail::trim_white_space(text));
  if (!decoded) return picture_failure(std::string(kNotAPicture));
  // A view into `decoded`, which must stay alive until import_picture returns.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(decoded->data()), decoded->size());
  auto picture = import_picture(bytes, limits);
  if (!picture) return cv::unexpected(picture.error());
  if (auto stored = store_picture(folder, *picture); !stored) return cv::unexpected(stored.error());
  return std::move(picture->id);
}

NotesResult<void> store_received_picture(const fs::path& folder, std::string_view id,
                                         std::span<const std::uint8_t> bytes) {
  // The cheap checks on id and size come before the hash is computed over all the bytes.
  if (!is_picture_id(id) || bytes.empty() || bytes.size() > kMaxReceivedPictureBytes)
    return picture_failure(std::string(kNotAPicture));
  // The type is taken from the bytes themselves and decides the file extension.
  const auto format = imaging::sniff(bytes);
  std::string_view mime;
  if (format == imaging::Format::Png) mime = kPngMime;
  else if (format == imaging::Format::Jpeg) mime = kJpegMime;
  else return picture_failure("not a PNG or JPEG");
  // The bytes are not re-encoded, since that would change the hash and break the references in
  // note bodies.
  if (blake3_hex(bytes) != id) return picture_failure("the picture does not match its id");
  if (auto stored = store_picture(folder, {std::string(id), {bytes.begin(), bytes.end()}, mime}); !stored)
    return cv::unexpected(stored.error());
  return {};
}

NotesResult<std::optional<LoadedPicture>> load_picture(const fs::path& folder, std::string_view id) {
  if (!is_picture_id(id)) return picture_failure("not a picture id");
  // PNG is tried first. Only a missing file moves on to JPEG; a PNG that exists but cannot be read
  // ends the call with its error.
  for (const std::string_view mime : {kPngMime, kJpegMime}) {
    auto read = read_whole(folder / (std::string(id) + "." + std::string(extension_for(mime))));
    if (!read) return picture_failure(std::move(read.error()));
    if (*read) return std::optional<LoadedPicture>(LoadedPicture{std::move(**read), mime});
  }
  return std::optional<LoadedPicture>();
}

NotesResult<std::optional<std::string>> picture_data_url(const fs::path& folder, std::string_view id) {
  auto loaded = load_picture(folder, id);
  if (!loaded) return cv::unexpected(loaded.error());
  if (!*loaded) return std::optional<std::string>();
  // Base64 writes 4 characters for every 3 bytes begun, so a picture of 8388608 bytes makes a text
  // of 11184812 characters plus the prefix.
  const auto& bytes = (*loaded)->bytes;
  return std::optional<std::string>(
      "data:" + std::string((*loaded)->mime) + ";base64," +
      base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

bool picture_exists(const fs::path& folder, std::string_view id) {
  if (!is_picture_id(id)) return false;
  // Errors are dropped: a file that cannot be examined counts as absent.
  std::error_code ec;
  return fs::exists(folder / (std::string(id) + ".png"), ec) || fs::exists(folder / (std::string(id) + ".jpg"), ec);
}

NotesResult<std::size_t> remove_unused_pictures(core::Connection& c, const fs::path& folder,
                                                std::chrono::seconds min_age) {
  // Read before anything is deleted, so a database failure leaves the folder as it was.
  auto referenced = referenced_picture_ids(c);
  if (!referenced) return cv::unexpected(referenced.error());
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return std::size_t{0};
  // Taken once before the loop, so a file written or renewed during the listing is later than this
  // and is kept.
  const auto now = fs::file_time_type::clock::now();
  std::size_t removed = 0;
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    const std::string stem = path.stem().string();
    // The stem drops the last extension only, so {id}.png, {id}.jpg and {id}.tmp are all judged by
    // the id; files with other names are left alone.
    if (!is_picture_id(stem) || referenced->contains(stem)) continue;
    // Read afresh rather than from the listing: a store that renewed the
    // time since the listing began keeps its picture.
    std::error_code time_error;
    const auto modified = fs::last_write_time(path, time_error);
    if (time_error || modified > now) continue;
    // With a min_age of 86400 seconds, a file 86399 seconds old stays and one of exactly 86400
    // goes.
    if (now - modified < min_age) continue;
    std::error_code remove_error;
    // Counts only files this call really removed; one that is already gone or cannot be deleted is
    // passed over, and the loop goes on.
    if (fs::remove(path, remove_error) && !remove_error) ++removed;
  }
  return removed;
}

}  // namespace cv::notes
