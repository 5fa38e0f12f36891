// Feeds arbitrary bytes to the lossy UTF-8 decoder that child output and
// process names go through: whole, and cut into two pieces at a place the
// first byte chooses. The text is always valid UTF-8, well-formed input comes
// out unchanged, and where the input is cut changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cv/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string whole = cv::utf8::decode_lossy(bytes);
  if (!cv::utf8::is_valid(whole)) std::abort();
  if (cv::utf8::is_valid(bytes) && whole != bytes) std::abort();
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  cv::utf8::Decoder d;
  std::string pieces = d.decode(bytes.substr(0, cut));
  pieces += d.decode(bytes.substr(cut));
  pieces += d.finish();
  if (pieces != whole) std::abort();
  return 0;
}
