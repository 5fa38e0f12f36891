/*
 * Turns a Handover into a frame of four length bytes and a JSON object, and back. Decoding holds
 * the announced length against the limit and the bytes that came before it parses the body. The
 * header and the body can also be read apart, for a caller that must know the size first. Whatever
 * breaks the format gives no value, and no reason.
 */
#include "cv/shell/wire/handover.hpp"

#include <nlohmann/json.hpp>

#include "cv/json/codec.hpp"

namespace cv::shell::wire {
namespace {
struct HandoverFields {
  std::vector<std::string> args;
  std::string cwd;
};
}  // namespace
}  // namespace cv::shell::wire

CV_JSON_RECORD(cv::shell::wire::HandoverFields, field("args", &cv::shell::wire::HandoverFields::args),
               field("cwd", &cv::shell::wire::HandoverFields::cwd));

namespace cv::shell::wire {

std::string encode_handover(const Handover& h) {
  nlohmann::json j{{"args", h.args}, {"cwd", h.cwd.string()}};
  // Strict handling would throw on an argument that is not UTF-8; here the bad bytes become
  // U+FFFD.
  std::string body = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + body;
}

std::size_t handover_body_size(const std::array<unsigned char, handover_header_bytes>& header) {
  // Each byte is widened before its shift, since 128 or more shifted by 24 would overflow an int.
  return (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) | (std::size_t{header[2]} << 8) |
         std::size_t{header[3]};
}

std::optional<Handover> decode_handover_body(std::string_view body) {
  // The record reader also takes the sequence form; the message is an object only.
  const auto first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '{') return std::nullopt;
  auto fields = json::from_json<HandoverFields>(body);
  if (!fields) return std::nullopt;
  return Handover{std::move(fields->args), std::filesystem::path(std::move(fields->cwd))};
}

std::optional<Handover> decode_handover_frame(std::string_view frame) {
  if (frame.size() < handover_header_bytes) return std::nullopt;
  std::array<unsigned char, handover_header_bytes> header{};
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<unsigned char>(frame[i]);
  const std::size_t size = handover_body_size(header);
  // The length check above keeps this subtraction from wrapping; one byte too many refuses the
  // frame just as one too few does.
  if (size > max_handover_bytes || frame.size() - handover_header_bytes != size) return std::nullopt;
  return decode_handover_body(frame.substr(handover_header_bytes));
}

}  // namespace cv::shell::wire
