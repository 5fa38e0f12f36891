/*
 * Turns one page request into at most one call of a registered handler, and reads that request's
 * JSON arguments for it. The call operator checks the sender first, then looks the name up in
 * entries_ and hands the request to the closure that Dispatcher::add stored there. That closure's
 * decode step comes back here through read_members, which fills the slots and notes per parameter
 * how the read went. The text helpers word the rejections decode sends when a parameter cannot be
 * settled.
 */
#include "dispatch/dispatcher.hpp"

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

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

void read_members(std::string_view args, std::span<const std::string_view> keys, std::span<Member> members,
                  const std::function<void(std::size_t, json::Reader&)>& read) {
  json::Reader r(args, /*with_positions=*/false);
  try {
    if (r.peek() != json::Reader::Token::Object) return;
    r.begin_object("a map");
    while (const auto key = r.next_key()) {
      // An empty key marks a parameter taken from the app rather than from JSON, so a member the
      // page names "" must not match it.
      const auto named = std::ranges::find_if(keys, [&](std::string_view k) { return !k.empty() && k == *key; });
      if (named == keys.end()) {
        r.skip_value();
        continue;
      }
      const auto i = static_cast<std::size_t>(named - keys.begin());
      // A failed typed read can stop in the middle of a value; going back to this mark lets
      // skip_value pass the whole value and reach the next key.
      const json::Reader::Mark before = r.mark();
      try {
        read(i, r);
        members[i] = Member{Member::State::Read, {}};
      } catch (json::ReadFailure& f) {
        members[i] = Member{Member::State::Failed, f.error.text()};
        r.rewind(before);
        r.skip_value();
      }
    }
  } catch (json::ReadFailure& f) {
    // Also reached when skip_value throws in the handler above. Parameters already read keep their
    // values, while an earlier typed failure has its text replaced by this one.
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (!keys[i].empty() && members[i].state != Member::State::Read)
        members[i] = Member{Member::State::Failed, f.error.text()};
  }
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
  // True means the request was taken, not that it succeeded: the handler does the answering,
  // possibly later from a task.
  it->second(request);
  return true;
}

}  // namespace cv::app
