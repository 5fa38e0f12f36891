// Failures on demand: the one hook every shell operation consults before it reaches the
// backend, so tests of the app and of either backend can make any operation fail alike.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cv/shell/error.hpp"

namespace cv::shell {

// The operation about to run: its name ("create_window", "show", "visible", "emit_to",
// "create_tray", "add_global_shortcuts", a service's name, ...) and what it names (a label, a
// tray id, an event; empty when it names nothing).
struct FaultPoint {
  std::string_view operation;
  std::string_view subject;
};

// Answers the error the operation fails with instead of running, or none to let it run.
using FaultHook = std::function<std::optional<Error>(const FaultPoint&)>;

// A table of failures for a FaultHook, safe to change from any thread.
class FaultTable : public std::enable_shared_from_this<FaultTable> {
 public:
  // An empty subject fails the operation whatever it names; none removes the entry.
  void set(std::string operation, std::string subject, std::optional<Error> error);
  std::optional<Error> find(const FaultPoint& point) const;
  // A hook that answers from this table for as long as the table lives.
  FaultHook hook();

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Error, std::less<>> failures_;
};

}  // namespace cv::shell
