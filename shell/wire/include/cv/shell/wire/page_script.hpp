// The script every page gets before its own scripts run, and what the web views do with what
// it posts: the mark, the parts of long messages and the answer's envelope. The web view module
// uses what is defined here in the header, since it links nothing of ours.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cv/shell/wire/page_message.hpp"

namespace cv::shell::wire {

// Name of the WebKit script message handler the page script talks to.
inline constexpr const char* message_handler = "cv";

// The page script's place for the mark its messages start with, which the view fills with a JS
// string literal of its own (web_views: only the main frame's page script knows it).
inline constexpr std::string_view sender_marker = "__SENDER__";

// The longest message the page script posts in one; a longer one goes in parts of at most this
// many characters, after the mark: "+" (more follow) or "=" (the last), the message's number
// among the page's long ones, ":", then the part.
inline constexpr std::size_t part_length = 1024 * 1024;

// What a view runs for an event, with the name and the payload's JSON text as the function's
// arguments, never spliced into its source.
inline constexpr std::string_view event_call = "window.__CV_EVENT__(name, payload);";

std::string page_script(std::string_view label, bool open_links_externally);

// What the page script reads as the answer to a message: {"ok":true,"value":...} or
// {"ok":false,"error":...}, around the JSON text of the result or of the rejection.
inline std::string answer_envelope(bool ok, std::string_view json) {
  std::string envelope = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  envelope.append(json);
  envelope += '}';
  return envelope;
}

// The long messages of one page whose last part has not come yet. A new document numbers its
// long messages afresh, so what the old one left unfinished goes with clear().
class MessageParts {
 public:
  // The page's text after the mark: itself, or for a part ("+" or "=", the number, ":", the
  // part) the whole message once its last part is there. Nothing (and the page is answered at
  // once with an empty text) while parts are still to come. A message over
  // max_page_message_bytes ends as an empty text, which the decoder answers as malformed.
  std::optional<std::string> whole_message(std::string& text) {
    if (text.empty() || (text[0] != '+' && text[0] != '=')) return std::move(text);
    const bool last = text[0] == '=';
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon > 21) return std::string();  // not a part: malformed
    const std::string id = text.substr(1, colon - 1);
    auto it = parts_.find(id);
    const std::size_t earlier = it == parts_.end() ? 0 : it->second.size();
    const std::size_t part = text.size() - colon - 1;
    const bool over = earlier + part > max_page_message_bytes || length_ + part > max_page_message_bytes;
    if (over || last) {
      std::string whole;
      if (it != parts_.end()) {
        length_ -= earlier;
        whole = std::move(it->second);
        parts_.erase(it);
      }
      if (over) return std::string();
      whole.append(text, colon + 1);
      return whole;
    }
    if (it == parts_.end()) it = parts_.emplace(id, std::string()).first;
    it->second.append(text, colon + 1);
    length_ += part;
    return std::nullopt;
  }

  void clear() {
    parts_.clear();
    length_ = 0;
  }

 private:
  // By the message's number; length_ is theirs together.
  std::map<std::string, std::string, std::less<>> parts_;
  std::size_t length_ = 0;
};

}  // namespace cv::shell::wire
