// A small program built twice, as 0.9.0 and 0.9.1. The old one installs the
// release named on its command line over itself and execs the installed
// path; the new one writes its version, arguments and open descriptors to
// the report file its last argument names.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cv/updater/linux_updater.hpp"
#include "cv/updater/restart.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() != 6) return 2;
  if (std::string(CV_PROBE_VERSION) == "0.9.1") {
    // Listed before the report is opened, which takes a descriptor of its own.
    std::vector<std::string> fds;
    if (DIR* d = ::opendir("/proc/self/fd")) {
      const int own = ::dirfd(d);
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != std::to_string(own)) fds.push_back(name);
      }
      ::closedir(d);
    }
    std::sort(fds.begin(), fds.end());
    std::ofstream report(args[5]);
    report << "version " << CV_PROBE_VERSION << "\n";
    for (std::size_t i = 1; i < args.size(); ++i) report << "arg " << args[i] << "\n";
    for (const auto& fd : fds) report << "fd " << fd << "\n";
    return 0;
  }
  std::error_code ec;
  cv::updater::LinuxUpdaterOptions o;
  o.public_key = args[3];
  o.current_version = CV_PROBE_VERSION;
  o.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  o.ca_file = args[4];
  // A descriptor the new image must not inherit.
  (void)::dup(1);
  cv::updater::LinuxUpdater service(std::move(o));
  cv::updater::Release release;
  release.version = "0.9.1";
  release.url = args[1];
  release.signature = args[2];
  auto installed = service.install(
      release, [](auto, auto) {}, [] {}, {});
  if (!installed) {
    std::ofstream(args[5]) << "install failed: " << installed.error().text << "\n";
    return 1;
  }
  const std::string failure = cv::updater::exec_program(*installed, args);
  std::ofstream(args[5]) << "exec failed: " << failure << "\n";
  return 1;
}
