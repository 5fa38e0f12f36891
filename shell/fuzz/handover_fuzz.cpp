// Any bytes a program of the user can send to the instance socket: the hand-over reader refuses
// or decodes, never crashes, and what it decodes survives being sent again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cv/shell/wire/handover.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frame(reinterpret_cast<const char*>(data), size);
  auto decoded = cv::shell::wire::decode_handover_frame(frame);
  if (!decoded) return 0;
  auto again = cv::shell::wire::decode_handover_frame(cv::shell::wire::encode_handover(*decoded));
  if (!again || *again != *decoded) __builtin_trap();
  return 0;
}
