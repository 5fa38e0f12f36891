// The message a later launch sends the running instance: a 4-byte big-endian length, then the
// JSON object {"args": [...], "cwd": "..."}. Read from a socket any program of the user can
// reach, so every byte sequence is either a hand-over or refused.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::shell::wire {

struct Handover {
  std::vector<std::string> args;  // program name first
  std::filesystem::path cwd;
  friend bool operator==(const Handover&, const Handover&) = default;
};

// The largest body accepted; a longer one is dropped unread.
inline constexpr std::size_t max_handover_bytes = 64 * 1024;
inline constexpr std::size_t handover_header_bytes = 4;

// The whole frame, header first. Arguments that are not UTF-8 travel with U+FFFD in place of
// the bytes that are not.
std::string encode_handover(const Handover& handover);
// The body length a header announces.
std::size_t handover_body_size(const std::array<unsigned char, handover_header_bytes>& header);
// The body: an object with exactly the string list args and the string cwd; unknown members
// are skipped.
std::optional<Handover> decode_handover_body(std::string_view body);
// A whole frame: a header, then exactly the body it announces, at most max_handover_bytes.
std::optional<Handover> decode_handover_frame(std::string_view frame);

}  // namespace cv::shell::wire
