#include "cv/testing/https_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace cv::testing {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::vector<std::string> SeenRequest::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) out.push_back(v);
  return out;
}

cv::expected<std::unique_ptr<LoopbackHttpsServer>, std::string> LoopbackHttpsServer::start(
    const ServerCertificate& certificate) {
  std::unique_ptr<LoopbackHttpsServer> self(new LoopbackHttpsServer());
  self->server_ = std::make_unique<httplib::SSLServer>(certificate.certificate_file.c_str(),
                                                       certificate.key_file.c_str());
  if (!self->server_->is_valid()) return cv::unexpected(std::string("the TLS server refused its certificate"));
  // One request a connection and short waits, so that stopping never waits
  // for an idle connection.
  self->server_->set_keep_alive_max_count(1);
  self->server_->set_read_timeout(2, 0);
  LoopbackHttpsServer* raw = self.get();
  self->server_->set_pre_routing_handler([raw](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen{req.method, req.path, {}};
    for (const auto& [n, v] : req.headers) seen.headers.emplace_back(n, v);
    {
      std::lock_guard lock(raw->mutex_);
      raw->requests_.push_back(std::move(seen));
    }
    if (req.method != "GET") {
      res.status = 405;
      return httplib::Server::HandlerResponse::Handled;
    }
    raw->respond(req.path, &res);
    return httplib::Server::HandlerResponse::Handled;
  });
  self->port_ = self->server_->bind_to_any_port("127.0.0.1");
  if (self->port_ <= 0) return cv::unexpected(std::string("no free loopback port"));
  self->thread_ = std::thread([raw] { raw->server_->listen_after_bind(); });
  // Stopping a server whose loop has not begun would be missed by that loop,
  // so the server is handed out only once it runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!self->server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) return cv::unexpected(std::string("the TLS server did not start"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return self;
}

void LoopbackHttpsServer::respond(const std::string& path, void* response) {
  auto& res = *static_cast<httplib::Response*>(response);
  std::unique_lock lock(mutex_);
  const auto it = answers_.find(path);
  if (it == answers_.end()) {
    res.status = 404;
    return;
  }
  const Answer answer = it->second;
  if (answer.delay.count() > 0) stopping_cv_.wait_for(lock, answer.delay, [this] { return stopping_; });
  res.status = answer.status;
  for (const auto& [n, v] : answer.headers) res.set_header(n, v);
  res.set_content(answer.body, answer.content_type.c_str());
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackHttpsServer::answer(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_.insert_or_assign(path, std::move(answer));
}

std::string LoopbackHttpsServer::base_address() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<SeenRequest> LoopbackHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace cv::testing
