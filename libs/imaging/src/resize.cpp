#include "cv/imaging/resize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace cv::imaging {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::abs(x) < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0; }

// For each target position along one axis: the first source index and the
// normalised weights of the source positions from there on.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::uint32_t stride = 0;  // weights per target position
  std::vector<float> weights;
};

Taps taps(std::uint32_t source, std::uint32_t target) {
  const double scale = static_cast<double>(source) / target;
  const double widen = std::max(scale, 1.0);
  const double support = kLobes * widen;
  Taps t;
  t.stride = static_cast<std::uint32_t>(std::ceil(support) * 2 + 1);
  t.first.resize(target);
  t.count.resize(target);
  t.weights.assign(std::size_t{target} * t.stride, 0.0f);
  std::vector<double> w(t.stride);
  for (std::uint32_t i = 0; i < target; ++i) {
    const double center = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support)));
    const auto hi = static_cast<std::int64_t>(std::min(static_cast<double>(source), std::ceil(center + support)));
    double sum = 0.0;
    std::uint32_t n = 0;
    for (std::int64_t j = lo; j < hi && n < t.stride; ++j, ++n) {
      w[n] = lanczos3((static_cast<double>(j) + 0.5 - center) / widen);
      sum += w[n];
    }
    t.first[i] = static_cast<std::uint32_t>(lo);
    t.count[i] = n;
    for (std::uint32_t k = 0; k < n; ++k)
      t.weights[std::size_t{i} * t.stride + k] = static_cast<float>(sum != 0.0 ? w[k] / sum : 0.0);
  }
  return t;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Size fit_longest_side(Size size, std::uint32_t max_side) {
  if (size.width == 0 || size.height == 0) return {0, 0};
  if (size.width <= max_side && size.height <= max_side) return size;
  const double scale = std::min(static_cast<double>(max_side) / size.width,
                                static_cast<double>(max_side) / size.height);
  const auto side = [scale](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(v * scale)));  // std::round: halves away from zero
  };
  return {side(size.width), side(size.height)};
}

cv::expected<Image, ImageError> resize_lanczos3(const Image& image, Size target) {
  if (image.width == 0 || image.height == 0 || target.width == 0 || target.height == 0 ||
      image.rgba.size() != std::uint64_t{image.width} * image.height * 4)
    return cv::unexpected(ImageError::InvalidImage);
  if (image.size() == target) return image;
  const Taps columns = taps(image.width, target.width);
  const Taps rows = taps(image.height, target.height);

  // Each source row is weighted by alpha once, into a ring holding the rows
  // the current target row needs (the ring only moves forward, as the first
  // source row of each target row never goes back). A target row sums its
  // rows of the ring into one row of source width, in long runs of floats
  // that the compiler vectorises, and that row is resampled along its length.
  const std::size_t source_floats = std::size_t{image.width} * 4;
  const std::size_t target_floats = std::size_t{target.width} * 4;
  const std::uint32_t ring_rows = rows.stride;
  std::vector<float> ring(std::size_t{ring_rows} * source_floats);
  std::vector<float> line(source_floats);
  std::uint32_t next_source = 0;
  const auto weigh_source_row = [&](std::uint32_t y) {
    const std::uint8_t* src = &image.rgba[std::size_t{y} * source_floats];
    float* dst = &ring[std::size_t{y % ring_rows} * source_floats];
    for (std::size_t x = 0; x < source_floats; x += 4) {
      const float a = src[x + 3];
      dst[x] = a * src[x];
      dst[x + 1] = a * src[x + 1];
      dst[x + 2] = a * src[x + 2];
      dst[x + 3] = a;
    }
  };

  Image out{target.width, target.height, std::vector<std::uint8_t>(std::size_t{target.width} * target.height * 4)};
  for (std::uint32_t y = 0; y < target.height; ++y) {
    const std::uint32_t end = rows.first[y] + rows.count[y];
    for (; next_source < end; ++next_source) weigh_source_row(next_source);
    std::fill(line.begin(), line.end(), 0.0f);
    const float* wy = &rows.weights[std::size_t{y} * rows.stride];
    for (std::uint32_t k = 0; k < rows.count[y]; ++k) {
      const float w = wy[k];
      const float* r = &ring[std::size_t{(rows.first[y] + k) % ring_rows} * source_floats];
      for (std::size_t i = 0; i < source_floats; ++i) line[i] += w * r[i];
    }
    std::uint8_t* dst = &out.rgba[std::size_t{y} * target_floats];
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const float* wx = &columns.weights[std::size_t{x} * columns.stride];
      const float* l = &line[std::size_t{columns.first[x]} * 4];
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < columns.count[x]; ++k)
        for (std::size_t c = 0; c < 4; ++c) acc[c] += wx[k] * l[k * 4 + c];
      if (acc[3] <= 0.0f) {
        std::fill(dst + x * 4, dst + x * 4 + 4, std::uint8_t{0});
        continue;
      }
      dst[x * 4] = to_byte(acc[0] / acc[3]);
      dst[x * 4 + 1] = to_byte(acc[1] / acc[3]);
      dst[x * 4 + 2] = to_byte(acc[2] / acc[3]);
      dst[x * 4 + 3] = to_byte(acc[3]);
    }
  }
  return out;
}

}  // namespace cv::imaging
