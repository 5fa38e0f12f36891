// Picture figures: decoding and thumbnailing what the clipboard and the notes
// receive most, a screenshot PNG and a camera-sized JPEG.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/imaging/thumbnail.hpp"
#include "jpeg_samples.hpp"

namespace {

using namespace cv::imaging;

// Flat panels with lines of "text": what screenshots compress like.
Image screenshot(std::uint32_t w, std::uint32_t h) {
  // Filling with 255 also sets the alpha byte of each pixel, which the loop below never writes, so
  // the image stays opaque.
  Image image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = image.rgba.data() + (std::size_t{y} * w + x) * 4;
      const bool panel = x < w / 5;
      // Ink needs all three tests: 11 rows of every 18 form a text line, the modulo 13 pattern
      // breaks it into strokes, and the last 40 of every 300 columns stay blank. At x = 1, y = 0
      // the pattern gives 7, so that pixel is background.
      const bool ink = (y % 18) < 11 && ((x * 7 + y * 3) % 13) < 4 && x % 300 < 260;
      const std::uint8_t v = ink ? 30 : panel ? 236 : 252;
      p[0] = v, p[1] = v, p[2] = static_cast<std::uint8_t>(panel ? 240 : v);
    }
  return image;
}

// Smooth gradients with fine noise: what photographs compress like.
std::vector<std::uint8_t> photo_rgb(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  // A fixed seed gives the same noise, and so the same JPEG input, on every run.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const auto x = i % w, y = i / w;
    // The top bits of the seed are the noise: a shift by 28 leaves 0 to 15, by 29 0 to 7, by 27 0
    // to 31. At x = 2000 of 4000 the red gradient is 127 before noise.
    rgb[i * 3] = static_cast<std::uint8_t>(x * 255 / w + (seed >> 28));
    rgb[i * 3 + 1] = static_cast<std::uint8_t>(y * 255 / h + (seed >> 29));
    rgb[i * 3 + 2] = static_cast<std::uint8_t>((x + y) * 127 / (w + h) + (seed >> 27));
  }
  return rgb;
}

void Run(benchmark::State& state, const std::vector<std::uint8_t>& data) {
  for (auto _ : state) {
    auto thumb = decode_thumbnail(data, Limits{}, {256, 256});
    if (!thumb) {
      // The error ends the benchmark at once, so a failed decode is not reported as a fast one.
      state.SkipWithError(std::string(text(thumb.error())).c_str());
      return;
    }
    benchmark::DoNotOptimize(thumb);
  }
}

void DecodeAndThumbnailScreenshotPng1920x1080(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the picture is encoded once, outside the timed loop.
  static const auto png = *encode_png(screenshot(1920, 1080));
  Run(state, png);
}
BENCHMARK(DecodeAndThumbnailScreenshotPng1920x1080)->Unit(benchmark::kMillisecond);

void DecodeAndThumbnailJpeg4000x3000(benchmark::State& state) {
  static const auto jpeg = cv::imaging::samples::rgb_jpeg(4000, 3000, photo_rgb(4000, 3000));
  Run(state, jpeg);
}
BENCHMARK(DecodeAndThumbnailJpeg4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
