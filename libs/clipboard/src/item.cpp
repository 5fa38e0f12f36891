#include "cv/clipboard/item.hpp"

#include <algorithm>
#include <limits>

#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/imaging/thumbnail.hpp"
#include "internal.hpp"

namespace cv::clipboard {

namespace {

constexpr std::uint32_t kThumbBox = 320;

// Only the decoded pixels are bounded (512 MiB); sides are not limited on
// their own, so a long screenshot strip is still kept.
constexpr imaging::Limits kDecodeLimits{std::numeric_limits<std::uint32_t>::max(),
                                        std::numeric_limits<std::uint32_t>::max(),
                                        std::numeric_limits<std::uint64_t>::max(), std::uint64_t{512} << 20};

// The picture fitted into the box, enlarged as well as shrunk, so the list
// shows small pictures at a legible size. The side that meets the box takes
// its length; the other is rounded, halves away from zero, and kept at 1 or
// more. Exact in integers, so halves are halves.
imaging::Size thumbnail_size(imaging::Size picture) {
  const std::uint64_t w = picture.width, h = picture.height, box = kThumbBox;
  auto rounded = [](std::uint64_t num, std::uint64_t den) {
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (2 * num + den) / (2 * den)));
  };
  if (w >= h) return {kThumbBox, rounded(h * box, w)};
  return {rounded(w * box, h), kThumbBox};
}

}  // namespace

cv::expected<PreparedImage, SkipReason> prepare_image(std::string_view mime, std::vector<std::uint8_t> bytes,
                                                      const ClipLimits& limits) {
  if (bytes.empty()) return cv::unexpected(SkipReason::Empty);
  if (bytes.size() > limits.max_image_bytes) return cv::unexpected(SkipReason::TooLarge);
  auto picture = imaging::decode(bytes, kDecodeLimits);
  if (!picture) return cv::unexpected(SkipReason::BadImage);
  auto thumb = imaging::resize(*picture, thumbnail_size(picture->size()));
  if (!thumb) return cv::unexpected(SkipReason::BadImage);
  auto png = imaging::encode_png(*thumb);
  if (!png) return cv::unexpected(SkipReason::BadImage);
  PreparedImage prepared;
  prepared.hash = detail::blake3(bytes);
  prepared.mime = std::string(mime);
  prepared.thumb = std::move(*png);
  prepared.ext = mime == "image/jpeg" ? "jpg" : "png";
  prepared.width = picture->width;
  prepared.height = picture->height;
  prepared.bytes = std::move(bytes);
  return prepared;
}

}  // namespace cv::clipboard
