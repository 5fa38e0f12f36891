// TIFF through libtiff's RGBA interface, reading from memory. Errors and
// warnings go to handlers of this one open, never to libtiff's process-wide
// ones that print to standard error; libtiff's own allocations are bounded by
// the caller's byte limit. The first page is the picture.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "codecs.hpp"

namespace cv::imaging::detail {
namespace {

struct MemoryFile {
  std::span<const std::uint8_t> data;
  toff_t at = 0;
  std::string first_error;
};

MemoryFile& file_of(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t read_file(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = file_of(handle);
  if (size <= 0 || file.at >= file.data.size()) return 0;
  const auto n = std::min<toff_t>(static_cast<toff_t>(size), file.data.size() - file.at);
  std::memcpy(buffer, file.data.data() + file.at, n);
  file.at += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t write_file(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_file(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = file_of(handle);
  const toff_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? file.data.size() : 0;
  // Past the end is allowed; reads there find nothing.
  file.at = base + offset;
  return file.at;
}

int close_file(thandle_t) { return 0; }
toff_t size_of_file(thandle_t handle) { return file_of(handle).data.size(); }
int map_nothing(thandle_t, void**, toff_t*) { return 0; }
void unmap_nothing(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto& file = *static_cast<MemoryFile*>(user);
  if (file.first_error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    file.first_error = text;
  }
  return 1;  // handled: nothing reaches the process-wide handler
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
  void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};

// libtiff tells a short file only in its texts.
ImageError failure(const MemoryFile& file) {
  const std::string& e = file.first_error;
  for (const char* word : {"Read error", "Seek error", "Can not read", "Cannot read"})
    if (e.find(word) != std::string::npos) return ImageError::Truncated;
  return ImageError::Malformed;
}

}  // namespace

cv::expected<Image, ImageError> decode_tiff(std::span<const std::uint8_t> data, const Limits& limits) {
  MemoryFile file{data, 0, {}};
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return cv::unexpected(ImageError::TooLarge);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &file);
  // Room for the directories besides what the pixels may take.
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(limits.max_bytes, INT64_MAX / 2) + (1u << 20)));
  // "m": no memory mapping, so libtiff reads through our functions only.
  const std::unique_ptr<TIFF, TiffClose> tiff(TIFFClientOpenExt("picture", "rm", &file, read_file, write_file,
                                                                seek_file, close_file, size_of_file, map_nothing,
                                                                unmap_nothing, options.get()));
  if (!tiff) return cv::unexpected(data.size() < 16 ? ImageError::Truncated : failure(file));

  std::uint32_t width = 0, height = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0)
    return cv::unexpected(ImageError::Malformed);
  const Size size{width, height};
  if (!limits.admits(size)) return cv::unexpected(ImageError::TooLarge);
  char why[1024] = {};
  if (TIFFRGBAImageOK(tiff.get(), why) != 1) return cv::unexpected(ImageError::Unsupported);

  Image image{width, height, {}};
  image.rgba.resize(std::size_t{width} * height * 4);
  // Each pixel is one 32-bit value with red in its lowest byte: R, G, B, A in
  // memory on the little-endian machines we build for.
  static_assert(std::endian::native == std::endian::little);
  auto* raster = static_cast<std::uint32_t*>(static_cast<void*>(image.rgba.data()));
  if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster, ORIENTATION_TOPLEFT, 0) != 1)
    return cv::unexpected(failure(file));
  // The interface hands out premultiplied colour, also for pictures stored
  // with straight alpha; ours is straight.
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const unsigned alpha = image.rgba[i + 3];
    if (alpha == 0xff) continue;
    for (std::size_t c = 0; c < 3; ++c)
      image.rgba[i + c] =
          alpha == 0 ? std::uint8_t{0}
                     : static_cast<std::uint8_t>(std::min(255u, (image.rgba[i + c] * 255u + alpha / 2) / alpha));
  }
  return image;
}

}  // namespace cv::imaging::detail
