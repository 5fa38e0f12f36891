// The Linux pieces of the desktop backend that need no display: the private runtime folder,
// the single-instance socket, the XDG autostart entry and the accelerator text keybinder takes.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cv/shell/folders.hpp"
#include "cv/shell/services.hpp"
#include "cv/shell/shell.hpp"
#include "cv/shell/wire/handover.hpp"

namespace cv::shell::gtk {

// $XDG_RUNTIME_DIR/<identifier>, or <temporary folder>/<identifier>-<uid> when that variable
// names no folder (unset, relative or missing); created 0700 and
// refused unless it is a folder of ours that nobody else can enter.
Result<std::filesystem::path> private_runtime_dir(std::string_view identifier, const EnvLookup& env);
// Why XDG_RUNTIME_DIR is passed over for the temporary folder, when it is set and is.
std::optional<std::string> unusable_runtime_dir(const EnvLookup& env);
// The same folder when it already exists as a private folder of ours; nothing is created.
std::optional<std::filesystem::path> existing_private_runtime_dir(std::string_view identifier, const EnvLookup& env);

// What a later launch hands over.
using wire::Handover;
using wire::max_handover_bytes;

// What a running instance that cannot take launches says of why, at most.
inline constexpr std::size_t max_refusal_bytes = 4096;

// How long a launch waits for another that holds the instance lock to listen.
inline constexpr std::chrono::milliseconds instance_start_limit{10000};

// A later launch's whole message is read within this time, however it trickles in.
inline constexpr std::chrono::milliseconds handover_read_limit{1000};

// One instance per user and application: a Unix socket "instance.sock" in the private runtime
// folder. The first launch listens on it; a later one connects, sends its arguments and working
// folder, waits for the acknowledgement and then ends. Who may bind the socket is settled first
// by an exclusive flock on "instance.lock" beside it, held for the instance's life: a launch that
// finds the socket not yet listening can tell a crashed instance's leftover (the lock is free)
// from one that is still starting (the lock is held), whose socket it must leave alone.
class SingleInstance {
 public:
  using Acquired = std::variant<SingleInstance, HandedOver>;
  static Result<Acquired> acquire(const std::filesystem::path& runtime_dir, const Handover& mine);
  // Only connects: hands over to a running instance (true) or finds none (false). Binds,
  // creates and removes nothing.
  static Result<bool> hand_over_if_running(const std::filesystem::path& runtime_dir, const Handover& mine);

  // One accepted connection of this user, its message not yet read.
  class Peer {
   public:
    explicit Peer(int fd) : fd_(fd) {}
    Peer(Peer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Peer& operator=(Peer&&) = delete;
    Peer(const Peer&) = delete;
    ~Peer();
    // Reads the whole message within `limit`. None when the message is too long or malformed,
    // or has not arrived in full by then.
    std::optional<Handover> read(std::chrono::milliseconds limit = handover_read_limit);
    // Tells the launcher its arguments were taken; it ends with success.
    void acknowledge();
    // Tells the launcher why its arguments cannot be taken (at most max_refusal_bytes of it);
    // it ends with that failure.
    void refuse(std::string_view why);

   private:
    int fd_;
  };

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  SingleInstance(const SingleInstance&) = delete;
  ~SingleInstance();

  int listen_fd() const { return fd_; }
  // Takes one waiting connection without blocking. None when there was none or the peer is
  // another user.
  std::optional<Peer> accept_peer();
  // accept_peer, then its read and acknowledgement: none also when the message is too long or
  // malformed, or does not arrive in full within `limit`.
  std::optional<Handover> accept_one(std::chrono::milliseconds limit = handover_read_limit);

 private:
  SingleInstance(int fd, int lock_fd, std::filesystem::path path)
      : fd_(fd), lock_fd_(lock_fd), path_(std::move(path)) {}
  int fd_;
  // The lock file stays: unlinking it would let two launches lock two different files.
  int lock_fd_;
  std::filesystem::path path_;
};

// What a session sends at its end (SIGTERM at log-out, SIGHUP when the terminal goes, SIGINT
// on Ctrl+C) becomes one byte, the signal's number, on a pipe the event loop watches, so that
// the program ends as Quit ends it. The first signal gives the three their default action
// back: a second one, while that exit is under way or stuck, ends the process at once. One
// per process (signal dispositions are the process's); a second is refused.
class EndSignals {
 public:
  static Result<EndSignals> install();
  EndSignals(EndSignals&& other) noexcept;
  EndSignals& operator=(EndSignals&&) = delete;
  EndSignals(const EndSignals&) = delete;
  ~EndSignals();

  // Readable once a signal came; reading gives its number.
  int read_fd() const { return read_fd_; }
  // The signal that came, when one did; never blocks.
  std::optional<int> take();

 private:
  EndSignals(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
  int read_fd_;
  int write_fd_;
};

// Start at log-in through $XDG_CONFIG_HOME/autostart/<desktop id>.desktop.
// Entries under `former_ids` (names earlier versions wrote) count as enabled
// and go when the entry is written or removed. An entry counts as enabled only
// when the desktop would start it: not one marked Hidden, nor one that the
// desktop's settings switched off (X-GNOME-Autostart-enabled).
class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::string desktop_id, std::string app_name, std::filesystem::path executable,
               std::vector<std::string> extra_args, EnvLookup env, std::vector<std::string> former_ids = {});
  Result<bool> is_enabled() override;
  Result<> enable() override;
  Result<> disable() override;
  // Where an entry exists, writes it again when it is not the one enable()
  // writes now (it names another executable, or has a former name), so that
  // log-in starts the program that runs, wherever it was started from.
  Result<> refresh();

  Result<std::filesystem::path> entry_path() const;
  // The Exec= value: the executable and the extra arguments, each quoted as desktop entries want.
  std::string exec_line() const;

 private:
  Result<std::filesystem::path> path_of(std::string_view id) const;
  Result<std::vector<std::filesystem::path>> former_paths() const;
  Result<> remove_former();
  std::string entry_text() const;

  std::string desktop_id_;
  std::vector<std::string> former_ids_;
  std::string app_name_;
  std::filesystem::path executable_;
  std::vector<std::string> extra_args_;
  EnvLookup env_;
};

// "Super+Ctrl+Alt+Shift+F5" → "<Super><Ctrl><Alt><Shift>F5"; none for a text it cannot map.
std::optional<std::string> keybinder_accelerator(std::string_view canonical);

// Opens http, https, mailto and tel URLs with xdg-open, as an argument vector, started with
// the given umask (the user's, not the program's own narrow one).
class XdgUrlOpener final : public UrlOpener {
 public:
  explicit XdgUrlOpener(unsigned child_umask = 022) : child_umask_(child_umask) {}
  Result<> open(std::string_view url) override;
  // xdg-open's exit status is looked at when it ends within `patience`: anything but 0 is a
  // failure that names the status and what xdg-open means by it.
  Result<> open_watched(std::string_view url, std::chrono::milliseconds patience) override;

 private:
  Result<int> start(std::string_view url) const;
  unsigned child_umask_;
};

// What xdg-open's exit status says: "xdg-open could not open {url}: {meaning} (exit status {n})",
// or, for a signal, "… : it was ended by signal {n}". `status` is waitpid's.
std::string xdg_open_failure(std::string_view url, int status);

}  // namespace cv::shell::gtk
