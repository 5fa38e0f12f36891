// Feeds arbitrary text to the reader of the kernel's socket tables as each of
// the four tables. Lines may be skipped, never misread: every row must name
// an address that has a text form. The same text goes to the other readers of
// proc's and a port's bytes: a stat's state and start time, a TLS answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cv/ports/browse.hpp"
#include "cv/ports/sockets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool ipv6 : {false, true})
    for (const auto protocol : {cv::ports::Protocol::Tcp, cv::ports::Protocol::Udp})
      for (const auto& row : cv::ports::parse_socket_table(text, protocol, ipv6)) {
        if (row.ipv6 != ipv6 || row.protocol != protocol) std::abort();
        if (cv::ports::address_text(row).empty()) std::abort();
      }
  // A start time is read only after a state letter.
  if (cv::ports::process_start_time(text) && !cv::ports::process_state(text)) std::abort();
  if (cv::ports::begins_tls_record(text) && text.size() < 3) std::abort();
  return 0;
}
