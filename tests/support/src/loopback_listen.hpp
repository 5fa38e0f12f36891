// What both loopback servers do around cpp-httplib's loop: a free port of 127.0.0.1, short
// waits, the loop on a thread of its own, and stopping it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "cv/expected.hpp"

namespace cv::testing::detail {

// Binds `server` to a free loopback port and runs its loop on `thread`; answers the port once the
// loop runs (stopping a server whose loop has not begun would be missed by that loop). One request a
// connection and short waits, so that stopping never waits for an idle connection.
inline cv::expected<int, std::string> listen_on_loopback(httplib::Server& server, std::thread& thread,
                                                         const std::string& what) {
  server.set_keep_alive_max_count(1);
  server.set_read_timeout(2, 0);
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return cv::unexpected(std::string("no free loopback port"));
  thread = std::thread([&server] { server.listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) return cv::unexpected(what + " did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

// Ends the loop and joins its thread; for a server whose start failed part way too.
inline void stop_listening(httplib::Server* server, std::thread& thread) {
  if (server != nullptr) server->stop();
  if (thread.joinable()) thread.join();
}

}  // namespace cv::testing::detail
