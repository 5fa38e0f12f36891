#include "cv/shell/command.hpp"

#include <atomic>

namespace cv::shell {

struct Responder::Channel {
  std::string command;
  Deliver deliver;
  std::atomic<bool> answered{false};

  bool answer(Answer a) {
    if (answered.exchange(true)) return false;
    deliver(std::move(a));
    return true;
  }

  ~Channel() {
    // A page promise must never hang: a request whose every responder copy went away
    // unanswered is rejected.
    if (!answered.load()) {
      deliver(Answer{false, nlohmann::ordered_json(
                                "command " + command + " was dropped without an answer")
                                .dump()});
    }
  }
};

Responder::Responder(std::string command, Deliver deliver)
    : channel_(std::make_shared<Channel>()) {
  channel_->command = std::move(command);
  channel_->deliver = std::move(deliver);
}

namespace {
Result<> refused_twice(const std::string& command) {
  return fail(ErrorKind::invalid_argument, "command " + command + " was already answered");
}
}  // namespace

Result<> Responder::resolve_json(std::string json_text) const {
  if (!nlohmann::ordered_json::accept(json_text)) {
    return fail(ErrorKind::invalid_json, json_text.substr(0, 80));
  }
  if (!channel_->answer(Answer{true, std::move(json_text)})) return refused_twice(channel_->command);
  return {};
}

Result<> Responder::resolve(const nlohmann::ordered_json& value) const {
  if (!channel_->answer(Answer{true, value.dump()})) return refused_twice(channel_->command);
  return {};
}

Result<> Responder::reject(const nlohmann::ordered_json& value) const {
  if (!channel_->answer(Answer{false, value.dump()})) return refused_twice(channel_->command);
  return {};
}

bool Responder::answered() const { return channel_->answered.load(); }

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace cv::shell
