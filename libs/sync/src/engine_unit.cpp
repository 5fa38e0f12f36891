/*
 * Fetches and opens sealed objects, and supplies the clock reading and the subtraction that the
 * gate and age rules count on.
 */
#include "engine_unit.hpp"

#include <algorithm>
#include <limits>

namespace cv::sync::detail {

Result<std::optional<Bytes>> fetch_opened(const EngineContext& context, std::string_view key, std::size_t max_bytes) {
  auto fetched = context.store.get(key, max_bytes);
  if (!fetched) return cv::unexpected(std::move(fetched).error());
  // An absent object is an empty result, not an error, and there is nothing to open.
  if (!*fetched) return std::optional<Bytes>();
  auto opened = open_object(context.data_key, key, **fetched);
  if (!opened) return cv::unexpected(std::move(opened).error());
  return std::optional<Bytes>(std::move(*opened));
}

std::int64_t clamped_now(const EngineContext& context) { return std::max<std::int64_t>(context.now_ms(), 0); }

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  // Overflow with b below 0 means the result was too large: the maximum minus -1 stays the
  // maximum.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace cv::sync::detail
