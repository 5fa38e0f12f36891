// The command transport: a page calls invoke(name, args); the app answers exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cv/shell/error.hpp"

namespace cv::shell {

// What finally goes back to the page: the JSON text of the result, or the JSON text of the
// rejection value (an object with code and message, or a plain string, or any other value).
struct Answer {
  bool ok;
  std::string json;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// The answer channel of one request. Copies share one channel; the first answer wins and
// later ones are refused. Any thread may answer, at any time; the backend carries the answer
// to the page on its UI thread. When the last copy goes away unanswered, the page gets the
// rejection "command {name} was dropped without an answer" so that its promise never hangs.
class Responder {
 public:
  using Deliver = std::function<void(Answer)>;

  Responder(std::string command, Deliver deliver);

  // The result as JSON text; refused (invalid_json) when the text is not one JSON value.
  Result<> resolve_json(std::string json_text) const;
  Result<> resolve(const nlohmann::ordered_json& value) const;
  Result<> reject(const nlohmann::ordered_json& value) const;
  bool answered() const;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

struct CommandRequest {
  std::string name;
  nlohmann::ordered_json args;  // what the page passed; an empty object when it passed nothing
  std::string label;            // the sending window
  std::string origin;           // the sending page's origin, e.g. "app://localhost"
  Responder responder;
  // The page sent raw bytes (an ArrayBuffer or typed array) instead of JSON: no JSON
  // argument can be read from such a request.
  bool bytes_payload = false;
};

// Runs on the UI thread. Returns false when it does not know the command: the shell then
// rejects the request with "Command {name} not found". Returning true means the request was
// answered or the responder was kept to answer later.
using CommandHandler = std::function<bool(CommandRequest&)>;

// The rejection text for a command nobody handles.
std::string command_not_found_text(std::string_view name);

}  // namespace cv::shell
