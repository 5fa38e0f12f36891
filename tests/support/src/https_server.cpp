#include "cv/testing/https_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "loopback_listen.hpp"

namespace cv::testing {
namespace {

// Header names compare without regard to case; the cast keeps tolower defined for bytes above 127.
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
  // The handler may keep this pointer: the object stays at its heap address when the unique_ptr
  // moves, and its destructor joins the loop.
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
  auto port = detail::listen_on_loopback(*self->server_, self->thread_, "the TLS server");
  if (!port) return cv::unexpected(port.error());
  self->port_ = *port;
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
  // Copied, because the wait below releases the mutex and answer() may then replace the entry. The
  // wait ends early once stopping_ is set.
  const Answer answer = it->second;
  if (answer.delay.count() > 0) stopping_cv_.wait_for(lock, answer.delay, [this] { return stopping_; });
  res.status = answer.status;
  for (const auto& [n, v] : answer.headers) res.set_header(n, v);
  res.set_content(answer.body, answer.content_type.c_str());
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  {
    // Set under the mutex so that a waiter cannot check the flag, miss the notification and sleep
    // its whole delay.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  detail::stop_listening(server_.get(), thread_);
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
