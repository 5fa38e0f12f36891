// The desktop backend's life cycle: building the shell, the single-instance listener, the
// event loop, exit and restart.
#include "cv/shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

#include "cv/log.hpp"
#include "gtk_shell.hpp"

namespace cv::shell::gtk {

// ---------------------------------------------------------------- later launches

// Reads each later launch's message on a thread of its own, so that a peer that connects and
// then stalls holds up nothing but that thread (until the read deadline), never the UI.
class HandoverReaders {
 public:
  HandoverReaders(std::weak_ptr<UiQueue> ui, SecondInstanceHandler handler)
      : ui_(std::move(ui)), handler_(std::move(handler)) {}
  HandoverReaders(const HandoverReaders&) = delete;
  HandoverReaders& operator=(const HandoverReaders&) = delete;

  // Every reader ends by its deadline; the shell waits for them when it goes.
  ~HandoverReaders() {
    std::lock_guard lock(mutex_);
    for (auto& reader : readers_) reader.thread.join();
  }

  void read(SingleInstance::Peer peer) {
    std::lock_guard lock(mutex_);
    reap();
    auto& reader = readers_.emplace_back();
    auto done = reader.done;
    reader.thread = std::thread([this, done, peer = std::move(peer)]() mutable {
      (void)pthread_setname_np(pthread_self(), "cv-handover");
      if (auto handover = peer.read(handover_read_limit)) {
        if (auto ui = ui_.lock()) {
          (void)ui->post([handler = handler_, handover = std::move(*handover)] {
            if (handler) handler(handover.args, handover.cwd);
          });
        }
      } else {
        cv::log::debug(log_target, "dropped a later launch's message");
      }
      done->store(true);
    });
  }

 private:
  struct Reader {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };

  void reap() {  // mutex_ held
    for (auto it = readers_.begin(); it != readers_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = readers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::weak_ptr<UiQueue> ui_;
  SecondInstanceHandler handler_;
  std::mutex mutex_;
  std::list<Reader> readers_;
};

void GtkShell::listen_for_later_launches() {
  SecondInstanceHandler handler;
  if (options_.single_instance) handler = options_.single_instance->on_second_instance;
  handover_readers_ = std::make_unique<HandoverReaders>(ui(), std::move(handler));
  instance_watch_ = g_unix_fd_add(
      instance_->listen_fd(), G_IO_IN,
      [](gint, GIOCondition, gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkShell*>(data);
        // Accepting never blocks (the socket is non-blocking); reading happens elsewhere.
        while (auto peer = self->instance_->accept_peer()) self->handover_readers_->read(std::move(*peer));
        return G_SOURCE_CONTINUE;
      },
      this);
}

// ---------------------------------------------------------------- construction

GtkShell::GtkShell(ShellOptions options, std::optional<SingleInstance> instance)
    : Shell(options.authority), options_(std::move(options)), instance_(std::move(instance)) {
  attach_to_main_loop(ui());
  automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (instance_) listen_for_later_launches();
  if (options_.url_opener) url_opener_ = std::make_unique<XdgUrlOpener>(options_.child_umask);
  if (options_.folder_picker) folder_picker_ = make_folder_picker(ui());
  if (options_.autostart) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    autostart_ = std::make_unique<XdgAutostart>(options_.app_identifier, options_.app_name, exe,
                                                options_.autostart->extra_args, process_env());
  }
}

GtkShell::~GtkShell() {
  ui()->stop();
  shortcuts_.reset();
  if (instance_watch_ != 0) g_source_remove(instance_watch_);
  handover_readers_.reset();
  destroy_trays();
  for (auto& [label, w] : windows_) {
    if (!w->destroyed) gtk_widget_destroy(w->window);
  }
  // After the windows: their views go with them, the views' context last.
  views_.reset();
}

// ---------------------------------------------------------------- life cycle

cv::expected<int, std::string> GtkShell::do_run(SetupStep& setup) {
  std::optional<std::string> setup_failure;
  struct Start {
    GtkShell* self;
    SetupStep* setup;
    std::optional<std::string>* failure;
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
            *s->failure = ok.error();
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
                *started->failure = attached.error().text();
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
  // An exit before the views' turn leaves their job behind; it must not outlive `start`.
  if (start.views_job != 0) g_source_remove(start.views_job);
  if (setup_failure) return cv::unexpected(std::move(*setup_failure));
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
