// A plain HTTP server on the loopback interface for tests of programs that
// download (a version manager from its mirror): cpp-httplib's server on a
// free port of 127.0.0.1 answering GETs of the paths it was given, 404 to
// any other, and paths whose body comes slowly, for a download that is
// still running when the test acts.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cv/expected.hpp"

namespace httplib {
class Server;
}

namespace cv::testing {

class LoopbackHttpServer {
 public:
  static cv::expected<std::unique_ptr<LoopbackHttpServer>, std::string> start();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  void serve(const std::string& path, std::string body);
  // A body of `total` bytes said in its length, sent 64 KiB every 100 ms:
  // about 0.6 MB a second.
  void serve_slowly(const std::string& path, std::size_t total);
  // How many GETs of `path` have come so far, answered or not.
  std::size_t requests_of(const std::string& path);
  // "http://127.0.0.1:{port}"
  std::string base_address() const;

 private:
  LoopbackHttpServer() = default;

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::map<std::string, std::size_t> slow_;
  std::map<std::string, std::size_t> asked_;
};

}  // namespace cv::testing
