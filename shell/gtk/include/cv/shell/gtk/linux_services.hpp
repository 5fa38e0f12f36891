// The Linux pieces of the desktop backend that need no display: the private runtime folder,
// the single-instance socket, the XDG autostart entry and the accelerator text keybinder takes.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv/shell/folders.hpp"
#include "cv/shell/services.hpp"
#include "cv/shell/shell.hpp"

namespace cv::shell::gtk {

// $XDG_RUNTIME_DIR/<identifier>, or /tmp/<identifier>-<uid> without one; created 0700 and
// refused unless it is a folder of ours that nobody else can enter.
Result<std::filesystem::path> private_runtime_dir(std::string_view identifier, const EnvLookup& env);

// What a later launch hands over.
struct Handover {
  std::vector<std::string> args;  // program name first
  std::filesystem::path cwd;
  friend bool operator==(const Handover&, const Handover&) = default;
};

// The largest hand-over message accepted; longer ones are dropped unread.
inline constexpr std::size_t max_handover_bytes = 64 * 1024;

// One instance per user and application: a Unix socket "instance.sock" in the private runtime
// folder. The first launch listens on it; a later one connects, sends its arguments and working
// folder, waits for the acknowledgement and then ends.
class SingleInstance {
 public:
  using Acquired = std::variant<SingleInstance, HandedOver>;
  static Result<Acquired> acquire(const std::filesystem::path& runtime_dir, const Handover& mine);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  SingleInstance(const SingleInstance&) = delete;
  ~SingleInstance();

  int listen_fd() const { return fd_; }
  // Takes one waiting connection. None when there was none, the peer is another user, the
  // message is too long or malformed, or the peer stalls past the timeout.
  std::optional<Handover> accept_one(std::chrono::milliseconds timeout = std::chrono::seconds(1));

 private:
  SingleInstance(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// Start at log-in through $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::string identifier, std::string app_name, std::filesystem::path executable,
               std::vector<std::string> extra_args, EnvLookup env);
  Result<bool> is_enabled() override;
  Result<> enable() override;
  Result<> disable() override;

  Result<std::filesystem::path> entry_path() const;
  // The Exec= value: the executable and the extra arguments, each quoted as desktop entries want.
  std::string exec_line() const;

 private:
  std::string identifier_;
  std::string app_name_;
  std::filesystem::path executable_;
  std::vector<std::string> extra_args_;
  EnvLookup env_;
};

// "Super+Ctrl+Alt+Shift+F5" → "<Super><Ctrl><Alt><Shift>F5"; none for a text it cannot map.
std::optional<std::string> keybinder_accelerator(std::string_view canonical);

// Opens http, https, mailto and tel URLs with xdg-open, as an argument vector.
class XdgUrlOpener final : public UrlOpener {
 public:
  Result<> open(std::string_view url) override;
};

}  // namespace cv::shell::gtk
