// The desktop backend's life cycle: building the shell, the single-instance listener, the
// event loop, exit and restart.
#include "cv/shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "cv/log.hpp"
#include "gtk_shell.hpp"

namespace cv::shell::gtk {

// ---------------------------------------------------------------- later launches

// Reads the later launches' messages on a few threads of their own, so that a peer that connects
// and then stalls holds up nothing but one reader (until the read deadline), never the UI. The
// readers and the connections waiting for them are bounded: a burst of connections must not
// need a thread each, which the user's process limit may refuse, nor memory without end. What
// finds the queue full is closed unread; its launcher reports that nobody took its arguments.
class HandoverReaders {
 public:
  static constexpr std::size_t max_readers = 4;
  static constexpr std::size_t max_waiting = 64;

  HandoverReaders(std::weak_ptr<UiQueue> ui, SecondInstanceHandler handler)
      : ui_(std::move(ui)), handler_(std::move(handler)) {}
  HandoverReaders(const HandoverReaders&) = delete;
  HandoverReaders& operator=(const HandoverReaders&) = delete;

  // Every read ends by its deadline; the shell waits for the readers when it goes. Connections
  // still waiting are closed unread.
  ~HandoverReaders() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& reader : readers_) reader.join();
  }

  // From now on every launch is told this instead of being carried out: the program could not
  // start, and its launcher must not end as if it had been shown.
  void refuse_all(std::string failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }

  void take(SingleInstance::Peer peer) {
    std::unique_lock lock(mutex_);
    if (waiting_.size() >= max_waiting) {
      if (!dropping_) cv::log::warn(log_target, "too many later launches at once; dropping some");
      dropping_ = true;
      return;  // the peer is closed here
    }
    dropping_ = false;
    waiting_.push_back(std::move(peer));
    if (idle_ < waiting_.size() && readers_.size() < max_readers) start_reader();
    lock.unlock();
    wake_.notify_one();
  }

 private:
  void start_reader() {  // mutex_ held
    try {
      readers_.emplace_back([this] { serve(); });
      start_failed_ = false;
    } catch (const std::system_error& e) {
      // The readers already there read this one too; without any it waits for the next start.
      if (!start_failed_) cv::log::warn(log_target, "cannot start a reader of later launches", {{"error", e.what()}});
      start_failed_ = true;
    }
  }

  void serve() {
    (void)pthread_setname_np(pthread_self(), "cv-handover");
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      --idle_;
      if (stopping_) return;
      SingleInstance::Peer peer = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      read(peer);
      lock.lock();
    }
  }

  void read(SingleInstance::Peer& peer) noexcept {
    try {
      auto handover = peer.read(handover_read_limit);
      if (!handover) {
        cv::log::debug(log_target, "dropped a later launch's message");
        return;
      }
      std::optional<std::string> failure;
      {
        std::lock_guard lock(mutex_);
        failure = failure_;
      }
      if (failure) return peer.refuse(*failure);
      auto ui = ui_.lock();
      const bool posted = ui && ui->post([handler = handler_, handover = std::move(*handover)] {
                                    if (handler) handler(handover.args, handover.cwd);
                                  }).has_value();
      if (posted) peer.acknowledge();
      else peer.refuse("it is closing");
    } catch (const std::exception& e) {
      cv::log::warn(log_target, "dropped a later launch's message", {{"error", e.what()}});
    }
  }

  std::weak_ptr<UiQueue> ui_;
  SecondInstanceHandler handler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<SingleInstance::Peer> waiting_;
  std::vector<std::thread> readers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  bool dropping_ = false;
  bool start_failed_ = false;
  std::optional<std::string> failure_;
};

void GtkShell::listen_for_later_launches() {
  SecondInstanceHandler handler;
  if (options_.single_instance) handler = options_.single_instance->on_second_instance;
  handover_readers_ = std::make_unique<HandoverReaders>(ui(), std::move(handler));
  instance_watch_ = g_unix_fd_add(
      instance_->listen_fd(), G_IO_IN,
      [](gint, GIOCondition, gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkShell*>(data);
        // Accepting never blocks (the socket is non-blocking); reading happens elsewhere. Nothing
        // a peer does may end the program from here: a failure costs that connection alone.
        try {
          while (auto peer = self->instance_->accept_peer()) self->handover_readers_->take(std::move(*peer));
        } catch (const std::exception& e) {
          cv::log::warn(log_target, "dropped a later launch", {{"error", e.what()}});
        }
        return G_SOURCE_CONTINUE;
      },
      this);
}

void GtkShell::watch_end_signals() {
  auto installed = EndSignals::install();
  if (!installed) {
    cv::log::warn(log_target, "the session's end signals are not watched", {{"error", installed.error().text()}});
    return;
  }
  end_signals_.emplace(std::move(*installed));
  end_signal_watch_ = g_unix_fd_add(
      end_signals_->read_fd(), G_IO_IN,
      [](gint, GIOCondition, gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkShell*>(data);
        const auto sig = self->end_signals_->take();
        if (!sig) return G_SOURCE_CONTINUE;
        const char* name = *sig == SIGTERM ? "SIGTERM" : *sig == SIGINT ? "SIGINT" : "SIGHUP";
        cv::log::info(log_target, "ending on a signal", {{"signal", name}});
        self->end_signal_watch_ = 0;
        self->do_exit(0);
        return G_SOURCE_REMOVE;
      },
      this);
}

// ---------------------------------------------------------------- construction

GtkShell::GtkShell(ShellOptions options, std::optional<SingleInstance> instance)
    : Shell(options.authority, options.scheme), options_(std::move(options)), instance_(std::move(instance)) {
  attach_to_main_loop(ui());
  automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (instance_) listen_for_later_launches();
  watch_end_signals();
  if (options_.url_opener) url_opener_ = std::make_unique<XdgUrlOpener>(options_.child_umask);
  if (options_.folder_picker) folder_picker_ = make_folder_picker(ui());
  if (options_.autostart) {
    std::error_code ec;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // An image replaced while it runs (an update) reads as "<path> (deleted)"; the path is the new one's.
    constexpr std::string_view kReplaced = " (deleted)";
    if (exe.ends_with(kReplaced)) exe.resize(exe.size() - kReplaced.size());
    const std::string& desktop_id = options_.autostart->desktop_id.empty() ? options_.app_identifier
                                                                           : options_.autostart->desktop_id;
    std::vector<std::string> former;
    if (desktop_id != options_.app_identifier) former.push_back(options_.app_identifier);
    auto autostart = std::make_unique<XdgAutostart>(desktop_id, options_.app_name, exe, options_.autostart->extra_args,
                                                    process_env(), std::move(former));
    // An entry a build elsewhere, or an earlier version, wrote now starts this executable. Nobody
    // asked for this, so a failure changes nothing and is told when the user next switches it.
    (void)autostart->refresh();
    autostart_ = std::move(autostart);
  }
}

GtkShell::~GtkShell() {
  ui()->stop();
  shortcuts_.reset();
  if (instance_watch_ != 0) g_source_remove(instance_watch_);
  if (end_signal_watch_ != 0) g_source_remove(end_signal_watch_);
  handover_readers_.reset();
  destroy_trays();
  for (auto& [label, w] : windows_) {
    // A view lent to painting ahead goes with the window that holds it.
    if (w->offscreen != nullptr) gtk_widget_destroy(std::exchange(w->offscreen, nullptr));
    if (!w->destroyed) gtk_widget_destroy(w->window);
  }
  // After the windows: their views go with them, the views' context last.
  views_.reset();
}

// ---------------------------------------------------------------- life cycle

cv::expected<int, RunFailure> GtkShell::do_run(SetupStep& setup) {
  std::optional<RunFailure> setup_failure;
  struct Start {
    GtkShell* self;
    SetupStep* setup;
    std::optional<RunFailure>* failure;
    guint views_job = 0;
  } start{this, &setup, &setup_failure};
  // Setup runs before every job queued so far: the high priority puts it ahead of the queue.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) noexcept -> gboolean {
        auto* s = static_cast<Start*>(data);
        if (*s->setup) {
          s->self->in_setup_ = true;
          auto ok = (*s->setup)(*s->self);
          s->self->in_setup_ = false;
          if (!ok) {
            *s->failure = RunFailure{ok.error()};
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          }
        }
        if (s->self->exit_requested_) {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        // The windows made during setup get their pages now, after the jobs setup queued (the
        // tray's among them) have had their turn. Without its pages the program cannot go on.
        s->views_job = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer job) noexcept -> gboolean {
              auto* started = static_cast<Start*>(job);
              started->views_job = 0;
              if (auto attached = started->self->attach_views(); !attached) {
                // A module that does not load is the machine's lack; a page that cannot be made
                // is the program's fault.
                *started->failure = RunFailure{attached.error().text(), started->self->views_failure_.has_value()};
                gtk_main_quit();
              }
              return G_SOURCE_REMOVE;
            },
            s, nullptr);
        return G_SOURCE_REMOVE;
      },
      &start, nullptr);
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  // A big message still at work may wait for the UI thread, which runs no jobs from now on.
  ui()->stop();
  big_messages_.stop();
  // An exit before the views' turn leaves their job behind; it must not outlive `start`.
  if (start.views_job != 0) g_source_remove(start.views_job);
  if (setup_failure) {
    // The failure is shown next, and this instance holds the socket while it is.
    if (handover_readers_) handover_readers_->refuse_all(setup_failure->text);
    return cv::unexpected(std::move(*setup_failure));
  }
  return exit_code_.load();
}

void GtkShell::do_after_exit() {
  if (!restart_) return;
  // Let the new process become the instance, then replace this one with it. It starts with
  // the umask this process was given, as it would from the desktop.
  if (instance_watch_ != 0) g_source_remove(instance_watch_);
  instance_watch_ = 0;
  instance_.reset();
  std::vector<char*> argv;
  for (auto& a : options_.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const mode_t ours = ::umask(options_.child_umask);
  ::execv("/proc/self/exe", argv.data());
  ::umask(ours);
  cv::log::error(log_target, "restart failed", {{"error", std::strerror(errno)}});
}

void GtkShell::do_exit(int code) {
  if (exit_requested_.exchange(true)) return;
  exit_code_ = code;
  // Quitting from the loop itself also covers a call made before run() has started it.
  (void)run_on_ui_thread([this] {
    if (loop_running_) gtk_main_quit();
  });
}

void GtkShell::do_restart() {
  restart_ = true;
  do_exit(0);
}

// ---------------------------------------------------------------- building

Result<Launch> build(ShellOptions options) {
  if (options.app_identifier.empty()) return fail(ErrorKind::invalid_argument, "empty application identifier");
  std::optional<SingleInstance> instance;
  if (options.single_instance) {
    // Before any display work: a later launch hands over and ends without touching X.
    if (auto passed_over = unusable_runtime_dir(process_env())) std::fprintf(stderr, "%s\n", passed_over->c_str());
    auto dir = private_runtime_dir(options.app_identifier, process_env());
    if (!dir) return cv::unexpected(dir.error());
    std::error_code ec;
    Handover mine{options.args, std::filesystem::current_path(ec)};
    auto acquired = SingleInstance::acquire(*dir, mine);
    if (!acquired) return cv::unexpected(acquired.error());
    if (std::holds_alternative<HandedOver>(*acquired)) return Launch{HandedOver{}};
    instance.emplace(std::move(std::get<SingleInstance>(*acquired)));
  }
  route_toolkit_log();
  if (::gettid() != ::getpid()) {
    // Not fatal while this thread outlives the shell's use of WebKit, but a UI thread that ends
    // before the process does can deadlock in WebKit's teardown of its run loop.
    cv::log::warn(log_target, "shell built off the main thread; that thread must not end before the process");
  }
  // The tray, the shortcuts and the tests rely on X11, also inside a Wayland session.
  ::setenv("GDK_BACKEND", "x11", 1);
  if (!gtk_init_check(nullptr, nullptr)) return fail(ErrorKind::platform, "cannot open the X11 display");
  return Launch{std::unique_ptr<Shell>(std::make_unique<GtkShell>(std::move(options), std::move(instance)))};
}

}  // namespace cv::shell::gtk
