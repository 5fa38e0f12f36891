/*
 * Carries the answer to a page's command back to the page, at most once. Copies of a Responder
 * share one Channel, whose flag lets the first resolve or reject through to deliver; a later one
 * gets invalid_argument and delivers nothing. If the Channel dies unanswered, its destructor sends
 * a rejection itself.
 */
#include "cv/shell/command.hpp"

#include <atomic>

#include "cv/json/codec.hpp"

namespace cv::shell {

struct Responder::Channel {
  std::string command;
  Deliver deliver;
  std::atomic<bool> answered{false};

  bool answer(Answer a) {
    // Test and claim are one atomic step, so when two threads answer at once just one reaches
    // deliver. The flag is set before deliver runs, so an answer made from inside deliver is
    // refused too.
    if (answered.exchange(true)) return false;
    deliver(std::move(a));
    return true;
  }

  ~Channel() {
    // A page promise must never hang: a request whose every responder copy went away
    // unanswered is rejected.
    if (!answered.load()) {
      deliver(Answer{false, json::to_json_text("command " + command + " was dropped without an answer").str()});
    }
  }
};

Responder::Responder(std::string command, Deliver deliver) : channel_(std::make_shared<Channel>()) {
  channel_->command = std::move(command);
  channel_->deliver = std::move(deliver);
}

namespace {
Result<> refused_twice(const std::string& command) {
  return fail(ErrorKind::invalid_argument, "command " + command + " was already answered");
}
}  // namespace

Result<> Responder::resolve(json::Text result) const {
  if (!channel_->answer(Answer{true, std::move(result).str()})) return refused_twice(channel_->command);
  return {};
}

Result<> Responder::reject(json::Text rejection) const {
  if (!channel_->answer(Answer{false, std::move(rejection).str()})) return refused_twice(channel_->command);
  return {};
}

Result<> Responder::resolve(const json::Value& value) const { return resolve(json::to_json_text(value)); }

Result<> Responder::reject(const json::Value& value) const { return reject(json::to_json_text(value)); }

bool Responder::answered() const { return channel_->answered.load(); }

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace cv::shell
