// Feeds arbitrary text to the strict base64 decoder that reads pictures from
// the pages and key texts from disk. Whatever it accepts must be the one
// spelling of its bytes: encoding them again gives the input back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cv/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = cv::base64::decode_strict(text)) {
    if (cv::base64::encode(*bytes) != text) std::abort();
  }
  return 0;
}
