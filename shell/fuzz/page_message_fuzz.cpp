// Any bytes a page can post: the decoder refuses or decodes, never crashes, and what it decodes
// it decodes again the same way once written back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cv/json/codec.hpp"
#include "cv/shell/wire/page_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = cv::shell::wire::decode_page_message(text);
  if (!decoded) return 0;
  std::string again = "{\"cmd\":" + cv::json::to_json(decoded->cmd) + ",\"args\":" + decoded->args;
  if (decoded->bytes) again += ",\"bytes\":true";
  again += "}";
  auto redecoded = cv::shell::wire::decode_page_message(again);
  if (!redecoded || *redecoded != *decoded) __builtin_trap();
  return 0;
}
