// Services the app assembles into the shell: URL opener, folder picker, start at log-in,
// global shortcuts, and the single-instance hand-over.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/shell/error.hpp"

namespace cv::shell {

// Opens a URL with the desktop's default handler. Only http, https, mailto and tel are
// handed out; anything else is refused with url_refused.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Hands the URL over and returns at once, so that the UI thread never waits for the handler.
  virtual Result<> open(std::string_view url) = 0;
  // Hands it over and waits up to `patience` for the handler to say it failed (a handler still
  // at work by then has taken it). Blocks: for threads other than the UI thread.
  virtual Result<> open_watched(std::string_view url, std::chrono::milliseconds patience) {
    (void)patience;
    return open(url);
  }
};

// Whether a URL may leave the app: its scheme is http, https, mailto or tel (any letter case).
bool is_external_url(std::string_view url);

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Blocks until the user chose (the folder) or cancelled (none). Callable from any thread.
  virtual Result<std::optional<std::filesystem::path>> pick_folder() = 0;
};

// Start at log-in: a per-user entry that starts this executable with the configured arguments.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Result<> enable() = 0;
  virtual Result<> disable() = 0;
};

enum class ShortcutState { pressed, released };

// Called on the UI thread.
using ShortcutHandler = std::function<void(ShortcutState)>;

// Global keyboard shortcuts named by accelerator text in canonical form, such as
// "Super+Ctrl+Alt+Shift+F5" or "Ctrl+SPACE".
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // shortcut_refused when the text is not understood or the combination cannot be taken.
  virtual Result<> register_shortcut(std::string_view accelerator, ShortcutHandler handler) = 0;
  virtual Result<> unregister(std::string_view accelerator) = 0;
  // Removes every shortcut this program registered.
  virtual Result<> unregister_all() = 0;
};

// A later launch of the program while this one runs: its full argument list (program name
// first) and its working folder. Called on the UI thread of the running instance.
using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& args, const std::filesystem::path& cwd)>;

struct SingleInstanceOptions {
  SecondInstanceHandler on_second_instance;
};

struct UrlOpenerOptions {
  // Adds the page script that sends link clicks meant for a new window (or made with Ctrl or
  // Shift held) to the opener instead of navigating the page.
  bool page_script = true;
};

struct AutostartOptions {
  std::vector<std::string> extra_args;  // e.g. {"--background"}
  // The desktop entry's name without ".desktop", as the installed menu entry
  // has it; the application identifier when empty. An entry named after the
  // identifier is then a former one: still read, and replaced.
  std::string desktop_id{};
};

}  // namespace cv::shell
