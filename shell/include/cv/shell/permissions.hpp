// Which of the shell's built-in commands the pages may call. A built-in command is named
// "plugin:<area>|<command>"; any other name is the app's, which the table does not cover.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cv::shell {

inline constexpr std::string_view builtin_prefix = "plugin:";

// One allowed built-in command. Grants cover only pages of the shell's own origin.
struct CommandGrant {
  std::vector<std::string> windows;  // label patterns: exact, or with '*' for any run of characters
  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

// The resolved table: read-only once built. The empty table allows nothing.
class CommandAuthority {
 public:
  using Allowed = std::map<std::string, CommandGrant, std::less<>>;
  using Denied = std::set<std::string, std::less<>>;

  CommandAuthority() = default;
  explicit CommandAuthority(Allowed allowed, Denied denied = {})
      : allowed_(std::move(allowed)), denied_(std::move(denied)) {}

  // Whether the page of window `label` may call `command`; `own_origin` says the page is one
  // of ours. A denial wins over any grant.
  bool allows(std::string_view command, std::string_view label, bool own_origin) const;

  const Allowed& allowed() const { return allowed_; }
  const Denied& denied() const { return denied_; }

 private:
  Allowed allowed_;
  Denied denied_;
};

// Whether `label` matches the window pattern.
bool label_matches(std::string_view pattern, std::string_view label);

// "Command plugin:window|show not allowed by ACL"
std::string not_allowed_text(std::string_view command);
// A built-in command the table allows but this shell does not offer: "plugin:event|emit is
// not available".
std::string not_available_text(std::string_view command);

}  // namespace cv::shell
