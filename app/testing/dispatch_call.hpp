// A page's command call for tests and benchmarks: the request goes through the
// dispatcher as the shell hands it over, and the answer comes back as one text
// that tables can hold.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.hpp"

namespace cv::app::test {

struct CallFrom {
  std::string label = "main";
  std::string origin = "app://localhost";
  bool bytes = false;  // the arguments came as raw bytes, not JSON
  std::chrono::seconds wait{10};
};

// "ok <json>" or "rejected <json>", "not handled" when the dispatcher does not
// know the command, "no answer" when none came within the wait.
inline std::string call_command(Dispatcher& dispatcher, std::string_view name, std::string args = "{}",
                                CallFrom from = {}) {
  auto promise = std::make_shared<std::promise<shell::Answer>>();
  auto answer = promise->get_future();
  shell::CommandRequest request{
      std::string(name),
      std::move(args),
      std::move(from.label),
      std::move(from.origin),
      shell::Responder(std::string(name), [promise](shell::Answer a) { promise->set_value(a); }),
      from.bytes};
  if (!dispatcher(request)) return "not handled";
  if (answer.wait_for(from.wait) != std::future_status::ready) return "no answer";
  const shell::Answer a = answer.get();
  return (a.ok ? "ok " : "rejected ") + a.json;
}

}  // namespace cv::app::test
