// The process entry: crash report first, then the command line, then the
// shell with its services, handlers and configuration, then the event loop.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/thumb_assets.hpp"
#include "config/shell_config.hpp"
#include "cv/log.hpp"
#include "cv/platform/linux/platform.hpp"
#include "cv/process/child.hpp"
#include "cv/rt/thread.hpp"
#include "cv/shell/gtk/gtk_shell.hpp"
#include "cv/shell/gtk/linux_services.hpp"
#include "cv/updater/linux_updater.hpp"
#include "cv/updater/manifest.hpp"
#include "cv/updater/restart.hpp"
#include "kernel/app.hpp"
#include "kernel/cli.hpp"
#include "kernel/commands.hpp"
#include "kernel/crash.hpp"
#include "kernel/startup.hpp"
#include "windows/windows.hpp"

namespace cv::app {

namespace {

// A fault that ends the process: the report, then the exit code of a crash.
[[noreturn]] void panic(const std::string& description) {
  crash_hook(description);
  std::_Exit(101);
}

// Nothing has gone wrong inside the program when its surroundings (the runtime folder, the
// display, an instance that failed) do not let a launch go on: one line says it better than a
// crash report.
int cannot_start(const std::string& why) {
  std::cerr << product::kName << " cannot start: " << why << '\n';
  return 1;
}

// A later launch hands its words to the running instance before anything of
// its own is built (the shell's generated configuration alone takes about
// 100 ms): a desktop shortcut bound to "toggle clipboard" waits for the
// hand-over only. The exit code once handed over or refused; none when no
// instance listens (or one is still starting, which the shell's own
// hand-over waits for), and the start goes on. A runtime folder that is not
// usable is left to the shell, which says so.
std::optional<int> hand_over_to_running_instance(const std::vector<std::string>& args) {
  if (shell::gtk::unusable_runtime_dir(shell::process_env())) return std::nullopt;
  auto dir = shell::gtk::existing_private_runtime_dir(product::kAppIdentifier, shell::process_env());
  if (!dir) return std::nullopt;
  std::error_code ec;
  auto handed = shell::gtk::SingleInstance::hand_over_if_running(*dir, {args, std::filesystem::current_path(ec)});
  if (!handed) return cannot_start(handed.error().detail);
  if (*handed) return 0;
  return std::nullopt;
}

// "quit" with nobody running starts nothing: no shell, no window, no log, no
// database, not even the runtime folder or a socket. With an instance running,
// the words go to it like any launch's.
int quit_running_instance(const std::vector<std::string>& args) {
  auto dir = shell::gtk::existing_private_runtime_dir(product::kAppIdentifier, shell::process_env());
  if (!dir) return 0;
  std::error_code ec;
  auto handed = shell::gtk::SingleInstance::hand_over_if_running(*dir, {args, std::filesystem::current_path(ec)});
  if (!handed) return cannot_start(handed.error().detail);
  return 0;  // handed over, or nobody was there
}

// Built on a thread of its own with a large stack, as its generated tables need.
ShellContext build_context() {
  std::optional<cv::expected<ShellContext, std::string>> context;
  auto thread = rt::spawn_named_thread(
      "cv-config", [&context] { context = generated_context(embedded_assets()); }, 8 * 1024 * 1024);
  if (!thread) panic("unable to create thread with 8MiB stack");
  if (!thread->join() || !context) {
    std::fputs("the generated shell context panicked during creation\n", stderr);
    std::_Exit(101);
  }
  if (!*context) panic(context->error());
  return std::move(**context);
}

int run(const std::string& program, std::vector<std::string> words, mode_t user_umask) {
  auto command = parse_cli_args(words);
  if (!command) {
    std::cerr << command.error() << '\n';
    return 2;
  }
  std::vector<std::string> args{program};
  args.insert(args.end(), words.begin(), words.end());
  if (command->kind == CliCommand::Kind::Quit) return quit_running_instance(args);
  if (const auto handed = hand_over_to_running_instance(args)) return *handed;

  App* app_ptr = nullptr;  // the running instance's handle, once it exists
  shell::ShellOptions options;
  options.app_identifier = std::string(product::kAppIdentifier);
  options.app_name = std::string(product::kName);
  options.args = args;
  options.single_instance =
      shell::SingleInstanceOptions{[&app_ptr](const std::vector<std::string>& later, const std::filesystem::path& cwd) {
        if (app_ptr) on_second_instance(*app_ptr, later, cwd);
      }};
  options.url_opener = shell::UrlOpenerOptions{true};
  options.folder_picker = true;
  options.autostart = shell::AutostartOptions{{"--background"}, std::string(product::kDesktopId)};
  options.child_umask = user_umask;

  const ShellContext context = build_context();
  const ShellConfig& config = context.config;
  const auto assets = std::make_shared<PageAssets>(context.assets);
  options.assets = assets;
  options.authority = context.authority;

  auto launch = shell::gtk::build(std::move(options));
  if (!launch) return cannot_start(launch.error().detail);
  if (std::holds_alternative<shell::HandedOver>(*launch)) return 0;
  std::unique_ptr<shell::Shell> shell = std::move(std::get<std::unique_ptr<shell::Shell>>(*launch));

  auto runtime = std::make_unique<rt::Runtime>();
  App app(*shell, *runtime);
  app_ptr = &app;
  assets->serve_thumbs_of(&app);
  Dispatcher dispatcher(app, shell->own_origin());
  register_commands(dispatcher);
  shell->set_command_handler(std::ref(dispatcher));
  shell->set_window_event_handler(on_window_event);
  ProgramServices services{{platform::linux_desktop::make_platform(), std::make_shared<SystemWallClock>()}};
  // Read before anything could replace it: an install renames the running image away.
  std::error_code exe_error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", exe_error);
  // A build without an update server or key gets no updates (the state's default updater): it
  // says so, instead of checking where nobody answers or installing what it cannot verify.
  if (!config.updater.endpoints.empty() && !config.updater.pubkey.empty()) {
    updater::LinuxUpdaterOptions updates;
    updates.endpoints = config.updater.endpoints;
    updates.public_key = config.updater.pubkey;
    updates.current_version = config.version;
    updates.executable = executable;
    updates.platform_key = std::string(updater::this_platform_key());
    services.updater = std::make_shared<updater::LinuxUpdater>(std::move(updates));
  }
  services.restart = [args](const std::filesystem::path& installed) { return updater::exec_program(installed, args); };

  set_fatal_message_box([&shell](const std::string& text, bool terminating) {
    // An uncaught exception on the UI thread leaves no loop to show the box.
    if (terminating && shell->on_ui_thread()) return;
    shell->show_error_dialog(kCrashCaption, text);
  });

  int code = 0;
  try {
    code = shell->run(
        [&](shell::Shell&) {
          auto started = setup(app, config, *command, std::move(services));
          if (config.updater.pubkey_problem)
            log::warn("corvantis_lib::updater", "the update key of this build does not read; it gets no updates",
                      {{"error", *config.updater.pubkey_problem}});
          return started;
        },
        [&](shell::Shell&) { on_exit(app); });
  } catch (const shell::CannotStart& e) {
    // The machine lacks something (WebKit's libraries, say): the user is told what, and there
    // is no crash of the program to report.
    std::cerr << product::kName << " cannot start: " << e.what() << '\n';
    shell->show_error_dialog(kCrashCaption, e.what());
    code = 1;
  } catch (const std::exception& e) {
    crash_hook(e.what());
    code = 101;
  }
  set_fatal_message_box({});
  assets->serve_thumbs_of(nullptr);
  app_ptr = nullptr;
  // The run time ends before the handle: a task still waiting is dropped, one under way (a
  // command's body on the blocking pool among them) is waited for.
  runtime.reset();
  return code;
}

}  // namespace

}  // namespace cv::app

int main(int argc, char** argv) {
  // Everything the program writes (database, pictures, logs, reports) is the user's alone;
  // the programs it starts get the user's own umask back.
  const mode_t user_umask = ::umask(077);
  cv::process::set_child_umask(user_umask);
  cv::app::install_crash_handling();
  std::vector<std::string> words(argv + 1, argv + argc);
  return cv::app::run(argc > 0 ? argv[0] : "corvantis", std::move(words), user_umask);
}
