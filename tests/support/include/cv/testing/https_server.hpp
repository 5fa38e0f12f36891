// An HTTPS server on the loopback interface for tests of our HTTPS client and
// its users: cpp-httplib's TLS server on a free port of 127.0.0.1, with a
// certificate from a TestCa. It answers GETs of the paths it was given,
// 404 to any other, and keeps every request it received.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cv/expected.hpp"
#include "cv/testing/test_ca.hpp"

namespace httplib {
class SSLServer;
}

namespace cv::testing {

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Further headers, such as "Location".
  std::vector<std::pair<std::string, std::string>> headers = {};
  // How long the server waits before it answers.
  std::chrono::milliseconds delay{0};
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;

  // The values of a header, names compared without regard to case.
  std::vector<std::string> values(std::string_view name) const;
};

class LoopbackHttpsServer {
 public:
  static cv::expected<std::unique_ptr<LoopbackHttpsServer>, std::string> start(const ServerCertificate& certificate);
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  // Sets what a GET of `path` is answered.
  void answer(const std::string& path, Answer answer);
  // "https://127.0.0.1:{port}"
  std::string base_address() const;
  std::vector<SeenRequest> requests() const;

 private:
  LoopbackHttpsServer() = default;
  void respond(const std::string& path, void* response);

  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, Answer> answers_;
  std::vector<SeenRequest> requests_;
};

}  // namespace cv::testing
