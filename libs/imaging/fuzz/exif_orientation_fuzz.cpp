// Feeds arbitrary bytes to the EXIF orientation reader, which walks a file's
// markers or chunks and the TIFF directory inside: it may find nothing, but
// never reads outside the data. Whatever it finds turns a small picture into
// one with the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "cv/imaging/orientation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto orientation = cv::imaging::exif_orientation(std::span<const std::uint8_t>(data, size));
  if (orientation) {
    const cv::imaging::Image image{3, 2, std::vector<std::uint8_t>(24, 7)};
    const auto turned = cv::imaging::apply_orientation(image, *orientation);
    if (turned.rgba != image.rgba || turned.width * turned.height != 6) std::abort();
  }
  return 0;
}
