/*
 * Routes a page's request to the entry registered under its name, and holds the helpers that
 * argument decoding uses. The sender's window label and origin are checked before the name is
 * looked up. A matching entry then decodes, runs and answers through the request's own responder.
 */
#include "commands/dispatcher.hpp"

#include <algorithm>

#include "cv/log.hpp"

namespace cv::app {

namespace dispatch {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view error) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(error);
}

std::string state_not_managed(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

// The pointer aims into `args` and lives no longer than it. A member holding JSON null still gives
// a non-null pointer.
const json::Value* member(const json::Value& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace dispatch

bool Dispatcher::operator()(shell::CommandRequest& request) {
  // Only our own pages may call commands; anything else learns nothing, not
  // even which names exist.
  const bool ours = std::ranges::find(kCommandWindows, request.label) != std::end(kCommandWindows) &&
                    request.origin == origin_;
  if (!ours) {
    log::debug("corvantis_lib", "refused command from a foreign page",
               {{"command", request.name}, {"label", request.label}, {"origin", request.origin}});
    return false;
  }
  const auto it = entries_.find(request.name);
  if (it == entries_.end()) return false;
  // True means an entry took the request, even if it rejects it.
  it->second(request);
  return true;
}

}  // namespace cv::app
