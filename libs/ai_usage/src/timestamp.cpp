/*
 * Turns a date and a time joined by "T" into milliseconds since the Unix epoch. The zone is taken
 * off the end first and becomes a correction in seconds, then the fraction is split from the clock
 * and cut to milliseconds. Fields are not range-checked, so an hour of 25 runs into the next day,
 * and an overflow in the checked sums carries through to an empty result.
 */
#include "cv/ai_usage/timestamp.hpp"

#include <array>
#include <string>

#include "text.hpp"

namespace cv::ai_usage {

using detail::add;
using detail::mul;
using detail::parse_i64;

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // Division in C++ rounds toward zero, so an inexact quotient of unlike signs is lowered by one:
  // -1 by 400 gives -1, not 0.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The first `n` pieces of `s` cut at `sep`, each read as an integer; further
// pieces are ignored.
template <std::size_t N>
std::optional<std::array<std::int64_t, N>> leading_integers(std::string_view s, char sep) {
  std::array<std::int64_t, N> out{};
  for (std::size_t k = 0; k < N; ++k) {
    const std::size_t cut = s.find(sep);
    const auto value = parse_i64(s.substr(0, cut));
    if (!value) return std::nullopt;
    out[k] = *value;
    if (cut == std::string_view::npos) {
      // Too few pieces fail: "12:34" does not give three integers.
      if (k + 1 < N) return std::nullopt;
      break;
    }
    s.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years are counted from March, which puts the leap day at their end: January 2025 belongs to
  // 2024.
  const auto y = month < 3 ? add(year, -1) : std::optional(year);
  if (!y) return std::nullopt;
  const std::int64_t era = floor_div(*y, 400);
  const std::int64_t yoe = *y - era * 400;  // 0 to 399, never overflows
  const auto m = add(month, 9);
  if (!m) return std::nullopt;
  const std::int64_t mp = *m % 12;
  // The days before the month are (153 * mp + 2) / 5: 0 for March, 31 for April, 61 for May.
  const auto doy = add(add(mul(153, mp), 2).transform([](std::int64_t v) { return v / 5; }), add(day, -1));
  const auto doe = add(yoe * 365 + yoe / 4 - yoe / 100, doy);
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return add(add(mul(era, 146097), doe), -719468);
}

std::optional<std::int64_t> parse_timestamp_ms(std::string_view text) {
  text = detail::trim_space(text);
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const auto date = leading_integers<3>(text.substr(0, t), '-');
  if (!date) return std::nullopt;
  std::string_view time = text.substr(t + 1);

  std::optional<std::int64_t> correction = 0;
  if (!time.empty() && time.back() == 'Z') {
    time.remove_suffix(1);
  } else if (const std::size_t sign = time.find_last_of("+-"); sign != std::string_view::npos) {
    std::string_view zone = time.substr(sign + 1);
    const bool ahead = time[sign] == '+';
    time = time.substr(0, sign);
    const std::size_t colon = zone.find(':');
    const auto hours = parse_i64(zone.substr(0, colon));
    if (!hours) return std::nullopt;
    std::optional<std::int64_t> minutes = 0;
    if (colon != std::string_view::npos) {
      zone.remove_prefix(colon + 1);
      minutes = parse_i64(zone.substr(0, zone.find(':')));
      if (!minutes) return std::nullopt;
    }
    // A zone ahead of UTC is subtracted: "+02:30" gives -60 * 150, or -9000 seconds.
    correction = mul(ahead ? -60 : 60, add(mul(*hours, 60), minutes));
    if (!correction) return std::nullopt;
  }

  std::string_view clock = time;
  std::string_view fraction = "0";
  if (const std::size_t dot = time.find('.'); dot != std::string_view::npos) {
    clock = time.substr(0, dot);
    fraction = time.substr(dot + 1);
  }
  const auto hms = leading_integers<3>(clock, ':');
  if (!hms) return std::nullopt;

  // The first three characters of the fraction, padded with "0" on the right.
  std::string millis;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < fraction.size() && chars < 3; ++chars) {
    std::size_t n = 1;
    while (i + n < fraction.size() && (static_cast<unsigned char>(fraction[i + n]) & 0xc0) == 0x80) ++n;
    millis.append(fraction.substr(i, n));
    i += n;
  }
  // "5" becomes "500", and an empty fraction "000".
  millis.append(3 - chars, '0');
  const auto ms = parse_i64(millis);
  if (!ms) return std::nullopt;

  const auto days = days_from_civil((*date)[0], (*date)[1], (*date)[2]);
  const auto seconds = add(add(add(add(mul(days, 86400), mul((*hms)[0], 3600)), correction), mul((*hms)[1], 60)),
                           (*hms)[2]);
  return add(mul(seconds, 1000), ms);
}

}  // namespace cv::ai_usage
