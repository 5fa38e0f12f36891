#include "cv/shell/wire/page_message.hpp"

#include "cv/json/codec.hpp"

namespace cv::shell::wire {
namespace {

// The args member kept as text: checked to be one well-formed value, not decoded.
struct RawArgs {
  std::string text = "{}";
};

// The bytes member: present only as exactly `true`.
struct BytesFlag {
  bool set = false;
};

struct PageMessageFields {
  std::string cmd;
  RawArgs args;
  BytesFlag bytes;
};

}  // namespace
}  // namespace cv::shell::wire

template <>
struct cv::json::Codec<cv::shell::wire::RawArgs> {
  static cv::shell::wire::RawArgs read(Reader& r) { return {std::string(r.skip_value())}; }
};

template <>
struct cv::json::Codec<cv::shell::wire::BytesFlag> {
  static cv::shell::wire::BytesFlag read(Reader& r) {
    if (r.peek() != Reader::Token::Bool) r.invalid_type("`true`");
    if (!r.read_bool()) r.invalid_value("boolean `false`", "`true`");
    return {true};
  }
};

CV_JSON_RECORD(cv::shell::wire::PageMessageFields, field("cmd", &cv::shell::wire::PageMessageFields::cmd),
               defaulted("args", &cv::shell::wire::PageMessageFields::args),
               defaulted("bytes", &cv::shell::wire::PageMessageFields::bytes));

namespace cv::shell::wire {

cv::expected<PageMessage, std::string> decode_page_message(std::string_view text) {
  if (text.size() > max_page_message_bytes) {
    return cv::unexpected("message of " + std::to_string(text.size()) + " bytes is longer than " +
                          std::to_string(max_page_message_bytes));
  }
  // The record reader also takes the sequence form; a page message is an object only.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') return cv::unexpected(std::string("not a JSON object"));
  auto fields = json::from_json<PageMessageFields>(text);
  if (!fields) return cv::unexpected(fields.error().text());
  return PageMessage{std::move(fields->cmd), std::move(fields->args.text), fields->bytes.set};
}

}  // namespace cv::shell::wire
