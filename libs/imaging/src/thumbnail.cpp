/*
 * Shrinks pictures to fit a box, or resizes them to an exact size, by averaging the source area
 * under each target pixel. decode_thumbnail decodes and calls thumbnail, which gets the target
 * size from fit_within and passes it to resize. There box_spans works out the weights once per
 * axis, and two passes apply them, one across and one down, in the order that holds fewer pixels
 * in between. Colours are summed multiplied by alpha and divided by it again when a pixel is
 * stored.
 */
#include "cv/imaging/thumbnail.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "codecs.hpp"
#include "cv/imaging/decode.hpp"

namespace cv::imaging {
namespace {

// The source pixels one target pixel covers along an axis, each with the
// share of it that it covers; the shares sum to 1.
struct Span {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Target pixel t covers t * scale to (t + 1) * scale in source pixels. From 5 to 2 the scale is
// 2.5: pixel 0 covers 0 to 2.5 with weights 0.4, 0.4, 0.2, and pixel 1 starts at first = 2 with
// 0.2, 0.4, 0.4, so the middle source pixel is shared.
std::vector<Span> box_spans(std::uint32_t source, std::uint32_t target) {
  std::vector<Span> spans(target);
  const double scale = static_cast<double>(source) / target;
  for (std::uint32_t t = 0; t < target; ++t) {
    const double lo = t * scale, hi = std::min<double>(source, (t + 1) * scale);
    const auto first = static_cast<std::uint32_t>(lo);
    const auto end = std::min(source, static_cast<std::uint32_t>(std::ceil(hi)));
    spans[t].first = first;
    for (std::uint32_t s = first; s < end; ++s) {
      const double cover = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
      spans[t].weights.push_back(static_cast<float>(cover / (hi - lo)));
    }
  }
  return spans;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Size fit_within(Size image, Size box) {
  if (image.width == 0 || image.height == 0 || box.width == 0 || box.height == 0) return {};
  // A picture that already fits keeps its size and is not enlarged.
  if (image.width <= box.width && image.height <= box.height) return image;
  const std::uint64_t w = image.width, h = image.height;
  // Integer division rounded to nearest, halves up: 5 / 2 gives (10 + 2) / 4 = 3. The minimum of 1
  // keeps a very thin picture from vanishing: 10000 x 1 into 100 x 100 gives 100 x 1.
  auto rounded = [](std::uint64_t num, std::uint64_t den) {
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (2 * num + den) / (2 * den)));
  };
  // The side that meets the box first is the box's; the other follows the ratio.
  if (w * box.height >= h * box.width) return {box.width, std::min(box.height, rounded(h * box.width, w))};
  return {std::min(box.width, rounded(w * box.height, h)), box.height};
}

cv::expected<Image, ImageError> resize(const Image& image, Size target, Filter filter) {
  if (image.width == 0 || image.height == 0 || target.width == 0 || target.height == 0 ||
      image.rgba.size() != std::uint64_t{image.width} * image.height * 4)
    return cv::unexpected(ImageError::InvalidImage);
  if (target == image.size()) return image;
  switch (filter) {
    // Box is the averaging coded below; another enumerator without its own case here would be
    // treated as Box.
    case Filter::Box: break;
  }
  const auto columns = box_spans(image.width, target.width);
  const auto rows = box_spans(image.height, target.height);
  // Adds a source pixel, premultiplied, with its weight.
  auto add_pixel = [](float* acc, const std::uint8_t* p, float weight) {
    // Weighting by alpha keeps the hidden colour of transparent pixels out: half opaque red and
    // half fully transparent green sum to red 32512.5 and alpha 127.5, stored as red 255, green 0,
    // alpha 128.
    const float wa = weight * p[3];
    acc[0] += wa * p[0], acc[1] += wa * p[1], acc[2] += wa * p[2], acc[3] += wa;
  };
  auto store_pixel = [](std::uint8_t* out, const float* s) {
    const float a = s[3];
    // Zero alpha leaves no colour to recover and would divide by zero, so black is stored.
    for (int c = 0; c < 3; ++c) out[c] = a > 0 ? to_byte(s[c] / a) : std::uint8_t{0};
    out[3] = to_byte(a);
  };
  Image result{target.width, target.height, std::vector<std::uint8_t>(std::size_t{target.width} * target.height * 4)};

  // The pass that shrinks more goes first, so the premultiplied floats in
  // between stay small: a picture one pixel wide and millions tall is cut
  // down to the target's rows before it is scaled across.
  if (std::uint64_t{target.width} * image.height <= std::uint64_t{image.width} * target.height) {
    // Across first: target.width x image.height.
    std::vector<float> across(std::size_t{target.width} * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      const std::uint8_t* in = image.rgba.data() + std::size_t{y} * image.width * 4;
      float* out = across.data() + std::size_t{y} * target.width * 4;
      for (std::uint32_t x = 0; x < target.width; ++x, out += 4) {
        const Span& span = columns[x];
        for (std::size_t i = 0; i < span.weights.size(); ++i)
          add_pixel(out, in + (span.first + i) * 4, span.weights[i]);
      }
    }
    std::vector<float> sum(std::size_t{target.width} * 4);
    for (std::uint32_t y = 0; y < target.height; ++y) {
      std::fill(sum.begin(), sum.end(), 0.0f);
      const Span& span = rows[y];
      for (std::size_t i = 0; i < span.weights.size(); ++i) {
        const float* in = across.data() + (span.first + i) * target.width * 4;
        // Adds whole rows, so memory is read in order rather than column by column.
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += span.weights[i] * in[k];
      }
      std::uint8_t* out = result.rgba.data() + std::size_t{y} * target.width * 4;
      for (std::uint32_t x = 0; x < target.width; ++x)
        store_pixel(out + std::size_t{x} * 4, sum.data() + std::size_t{x} * 4);
    }
    return result;
  }
  // Down first: image.width x target.height.
  std::vector<float> down(std::size_t{image.width} * target.height * 4);
  // The buffer starts as zeros, so weighted rows simply add up. For 1 x 1000 to 10 x 10 it holds 1
  // x 10 pixels, where going across first would hold 10 x 1000.
  for (std::uint32_t y = 0; y < target.height; ++y) {
    float* out = down.data() + std::size_t{y} * image.width * 4;
    const Span& span = rows[y];
    for (std::size_t i = 0; i < span.weights.size(); ++i) {
      const std::uint8_t* in = image.rgba.data() + (span.first + i) * image.width * 4;
      for (std::uint32_t x = 0; x < image.width; ++x)
        add_pixel(out + std::size_t{x} * 4, in + std::size_t{x} * 4, span.weights[i]);
    }
  }
  float sum[4];
  for (std::uint32_t y = 0; y < target.height; ++y) {
    const float* in = down.data() + std::size_t{y} * image.width * 4;
    std::uint8_t* out = result.rgba.data() + std::size_t{y} * target.width * 4;
    for (std::uint32_t x = 0; x < target.width; ++x) {
      std::fill(std::begin(sum), std::end(sum), 0.0f);
      const Span& span = columns[x];
      for (std::size_t i = 0; i < span.weights.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k) sum[k] += span.weights[i] * in[(span.first + i) * 4 + k];
      store_pixel(out + std::size_t{x} * 4, sum);
    }
  }
  return result;
}

cv::expected<Image, ImageError> thumbnail(const Image& image, Size box, Filter filter) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::uint64_t{image.width} * image.height * 4)
    return cv::unexpected(ImageError::InvalidImage);
  const Size target = fit_within(image.size(), box);
  // The image is known to be non-empty here, so a zero width means the box has a zero side.
  if (target.width == 0) return cv::unexpected(ImageError::InvalidImage);
  return resize(image, target, filter);
}

cv::expected<Image, ImageError> decode_thumbnail(std::span<const std::uint8_t> data, const Limits& limits, Size box,
                                                 Filter filter) {
  // Only the JPEG decoder is given the box; the target is then fitted to the size of the picture
  // that comes back.
  auto image = sniff(data) == Format::Jpeg ? detail::decode_jpeg(data, limits, box) : decode(data, limits);
  if (!image) return image;
  return thumbnail(*image, box, filter);
}

}  // namespace cv::imaging
