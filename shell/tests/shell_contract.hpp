// The contract every backend keeps, as seen by the app: one suite (shell_contract.cpp), run by
// the headless test program and, under Xvfb, by the GTK one. Each program provides the backend.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cv/shell/shell.hpp"

namespace cv::shell::contract {

class Backend {
 public:
  virtual ~Backend() = default;
  // Before each test; a backend that can start afresh does.
  virtual void begin_test() {}
  virtual Shell& shell() = 0;
  // Lets the UI thread run what was queued for it so far.
  virtual void settle() = 0;
  // The page of the window "main" posts `text` as its message; its answer, none when none came.
  virtual std::optional<Answer> page_posts(std::string_view text) = 0;
};

// Defined by the test program.
Backend& backend();

// The built-in commands the contract's pages may call, given to both backends: event
// subscriptions from any window; hide from "main", is_visible from "ma*", close from
// "note-popup" only; emit, which no backend offers; set_title both allowed and denied.
std::shared_ptr<const CommandAuthority> contract_authority();

// The app's side of the contract's commands, installed by both programs: "echo" answers
// {"label", "origin", "args"} later, from another thread, as a command on the blocking pool would.
bool answer_contract_command(CommandRequest& request);

}  // namespace cv::shell::contract
