// The command transport: a page calls invoke(name, args); the app answers exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cv/json/text.hpp"
#include "cv/json/value.hpp"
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

  // The result, or the rejection value (any JSON value), as text our writer
  // made: it goes to the page as it is.
  Result<> resolve(json::Text result) const;
  Result<> reject(json::Text rejection) const;
  // An untyped value, written by our writer.
  Result<> resolve(const json::Value& value) const;
  Result<> reject(const json::Value& value) const;
  bool answered() const;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

struct CommandRequest {
  std::string name;
  // The JSON text of what the page passed as arguments, exactly as it came
  // (normally an object); "{}" when it passed nothing. The dispatcher reads
  // it once, straight into the parameters of the command's body.
  std::string args;
  std::string label;   // the sending window
  std::string origin;  // the sending page's origin, e.g. "app://localhost"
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
