#include "cv/ports/browse.hpp"
#include "cv/ports/ports.hpp"

#include "cv/log.hpp"
#include "ports/commands.hpp"
#include "ports/module.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::commands::ports";
// How long Open waits for the port's TLS answer, and again for the opener to fail.
constexpr std::chrono::milliseconds kTlsPatience{700};
constexpr std::chrono::milliseconds kOpenerPatience{3000};

// A start time from the page; a negative one names no process.
std::optional<std::uint64_t> start_time(std::optional<std::int64_t> started) {
  if (!started || *started < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*started);
}

}  // namespace

namespace commands {

CommandResult<std::vector<records::PortEntry>> ports_scan() {
  auto ports = ports::list_ports();
  if (!ports) return cv::unexpected(ports_error_to_ipc(std::move(ports.error())));
  return std::move(*ports);
}

CommandResult<> ports_kill(std::uint32_t pid, bool force, std::uint16_t port, std::optional<std::int64_t> started) {
  // Before any check, so that refused requests are in the log too.
  log::info(kTarget, "kill requested", {{"pid", pid}, {"force", force}});
  auto killed = ports::kill_process(pid, force, {port, start_time(started)});
  if (!killed) return cv::unexpected(ports_error_to_ipc(std::move(killed.error())));
  return {};
}

CommandResult<bool> ports_is_alive(std::uint32_t pid, std::optional<std::int64_t> started) {
  if (started && *started < 0) return false;
  return ports::is_process_alive(pid, start_time(started));
}

CommandResult<> ports_open(App& app, std::uint16_t port) {
  shell::UrlOpener* opener = app.shell().url_opener();
  const std::string url = ports::browse_url(port, kTlsPatience);
  // The page says that the address did not open; why (xdg-open's status) is for the log.
  const auto not_opened = [&](const shell::Error& e) {
    return cv::unexpected(command_error(ErrorCode::internal, e.text(), "open_failed", {{"address", url}}));
  };
  if (!opener) return not_opened(shell::Error{shell::ErrorKind::service_unavailable, "url_opener"});
  auto opened = opener->open_watched(url, kOpenerPatience);
  if (!opened) return not_opened(opened.error());
  return {};
}

rt::Task<CommandResult<>> ports_stop_container(std::string id) {
  log::info(kTarget, "container stop requested", {{"id", id}});
  co_return fail_with(ErrorCode::unsupported, "cannot stop container " + id + " on this platform");
}

}  // namespace commands

void PortsModule::register_commands(Dispatcher& d) {
  d.add("ports_scan", &commands::ports_scan);
  d.add("ports_kill", &commands::ports_kill);
  d.add("ports_is_alive", &commands::ports_is_alive);
  d.add("ports_open", &commands::ports_open);
  d.add("ports_stop_container", &commands::ports_stop_container);
}

}  // namespace cv::app
