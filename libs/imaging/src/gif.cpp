// GIF through giflib, record by record: the logical screen is checked against
// the limits before its pixels are allocated, and the first frame is decoded
// one row at a time onto a transparent canvas of the screen's size. giflib
// reports errors as codes, so no jump or exception crosses our frames.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs.hpp"

namespace cv::imaging::detail {
namespace {

struct MemoryInput {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
};

int read_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  const std::size_t wanted = length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::size_t n = std::min(wanted, input->data.size() - input->at);
  if (n != 0) std::memcpy(out, input->data.data() + input->at, n);
  input->at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

ImageError error_of(int code) {
  switch (code) {
    // giflib says only that the screen could not be read: the data is too short for it.
    case D_GIF_ERR_NO_SCRN_DSCR:
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON: return ImageError::Truncated;
    case D_GIF_ERR_NOT_ENOUGH_MEM: return ImageError::TooLarge;
    default: return ImageError::Malformed;
  }
}

}  // namespace

cv::expected<Image, ImageError> decode_gif(std::span<const std::uint8_t> data, const Limits& limits) {
  MemoryInput input{data, 0};
  int error = 0;
  const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, read_memory, &error));
  if (!gif) return cv::unexpected(error_of(error));
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return cv::unexpected(ImageError::Malformed);
  const Size canvas{static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight)};
  if (!limits.admits(canvas)) return cv::unexpected(ImageError::TooLarge);

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return cv::unexpected(error_of(gif->Error));
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return cv::unexpected(error_of(gif->Error));
      // The graphics control block before a frame names its transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
      }
      while (block != nullptr)
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return cv::unexpected(error_of(gif->Error));
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) return cv::unexpected(ImageError::Malformed);  // no frame at all
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return cv::unexpected(error_of(gif->Error));
    break;
  }

  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colours == nullptr || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
    return cv::unexpected(ImageError::Malformed);

  Image image{canvas.width, canvas.height, {}};
  image.rgba.assign(std::size_t{canvas.width} * canvas.height * 4, 0);
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  // An interlaced frame arrives in four passes over every 8th, 8th, 4th and
  // 2nd row.
  constexpr std::array<int, 4> kPassStart{0, 4, 2, 1};
  constexpr std::array<int, 4> kPassStep{8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kPassStart[static_cast<std::size_t>(pass)] : 0;
    const int step = frame.Interlace ? kPassStep[static_cast<std::size_t>(pass)] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return cv::unexpected(error_of(gif->Error));
      const auto y = static_cast<std::uint32_t>(frame.Top + row);
      if (y >= canvas.height) continue;  // parts of a frame beyond the screen are not shown
      std::uint8_t* out = image.rgba.data() + std::size_t{y} * canvas.width * 4;
      for (int x = 0; x < frame.Width; ++x) {
        const auto cx = static_cast<std::uint32_t>(frame.Left + x);
        const int index = line[static_cast<std::size_t>(x)];
        if (cx >= canvas.width || index == transparent || index >= colours->ColorCount) continue;
        const GifColorType& colour = colours->Colors[index];
        std::uint8_t* pixel = out + std::size_t{cx} * 4;
        pixel[0] = colour.Red, pixel[1] = colour.Green, pixel[2] = colour.Blue, pixel[3] = 0xff;
      }
    }
  }
  return image;
}

}  // namespace cv::imaging::detail
