/*
 * Turns a window target into its log text, and a typed word into a target. The two are not
 * inverses: "QuickNote" from the first is refused by the second, which wants "quick-note",
 * "quicknote" or "capture".
 */
#include "kernel/window_target.hpp"

#include <utility>

namespace cv::app {

std::string_view debug_text(WindowTarget target) {
  switch (target) {
    case WindowTarget::Notes: return "Notes";
    case WindowTarget::QuickNote: return "QuickNote";
    case WindowTarget::Clipboard: return "Clipboard";
    case WindowTarget::Ports: return "Ports";
    case WindowTarget::Ai: return "Ai";
    case WindowTarget::Versions: return "Versions";
    case WindowTarget::System: return "System";
    case WindowTarget::Main: return "Main";
  }
  // Reached only by a value that is no enumerator, such as 8 cast to the type.
  return "Main";
}

std::optional<WindowTarget> parse_target(std::string_view word) {
  static constexpr std::pair<std::string_view, WindowTarget> kWords[] = {
      {"notes", WindowTarget::Notes},
      {"note", WindowTarget::Notes},
      {"quick-note", WindowTarget::QuickNote},
      {"quicknote", WindowTarget::QuickNote},
      {"capture", WindowTarget::QuickNote},
      {"clipboard", WindowTarget::Clipboard},
      {"clip", WindowTarget::Clipboard},
      {"ports", WindowTarget::Ports},
      {"port", WindowTarget::Ports},
      {"ai", WindowTarget::Ai},
      {"usage", WindowTarget::Ai},
      {"versions", WindowTarget::Versions},
      {"version", WindowTarget::Versions},
      {"runtimes", WindowTarget::Versions},
      {"system", WindowTarget::System},
      {"sys", WindowTarget::System},
      {"main", WindowTarget::Main},
  };
  // Whole words are compared, so "clip" matches its own row and never "clipboard"; as no word
  // occurs twice, the order of rows does not matter.
  for (const auto& [w, target] : kWords)
    if (w == word) return target;
  return std::nullopt;
}

}  // namespace cv::app
