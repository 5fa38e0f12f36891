/*
 * Runs an HTTP server whose single GET handler looks up each path in maps that a test can fill
 * before or after the start. The handler works on the server's side while the test calls the other
 * methods, so the maps are touched only under the mutex. Slow bodies are produced piece by piece
 * and watch an atomic flag, which the destructor sets before it stops the server.
 */
#include "cv/testing/http_mirror.hpp"

#include <httplib.h>

#include <chrono>

#include "loopback_listen.hpp"

namespace cv::testing {

cv::expected<std::unique_ptr<LoopbackHttpServer>, std::string> LoopbackHttpServer::start() {
  std::unique_ptr<LoopbackHttpServer> self(new LoopbackHttpServer());
  self->server_ = std::make_unique<httplib::Server>();
  // The handler keeps this plain pointer, which stays good when the unique_ptr is moved to the
  // caller, as the object itself does not move.
  LoopbackHttpServer* raw = self.get();
  self->server_->Get(".*", [raw](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(raw->mutex_);
    ++raw->asked_[req.path];
    if (const auto it = raw->bodies_.find(req.path); it != raw->bodies_.end()) {
      res.set_content(it->second, "application/octet-stream");
      return;
    }
    const auto slow = raw->slow_.find(req.path);
    if (slow == raw->slow_.end()) {
      res.status = 404;
      return;
    }
    // The provider runs while the body is being written, after the handler has released the mutex,
    // so its pauses do not block other requests or the test.
    res.set_content_provider(slow->second, "application/octet-stream",
                             [raw](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // Returning false breaks off the transfer, so a long body does not
                               // have to run to its end at shutdown.
                               if (raw->stopping_.load()) return false;
                               std::this_thread::sleep_for(std::chrono::milliseconds(100));
                               // length is what remains, so the last piece is cut to fit: 100000
                               // bytes go as 65536 and then 34464.
                               const std::string chunk(std::min<std::size_t>(length, 65536), 'x');
                               (void)offset;
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
  auto port = detail::listen_on_loopback(*self->server_, self->thread_, "the server");
  // Returning here destroys self, so the destructor also runs after a failed listen.
  if (!port) return cv::unexpected(port.error());
  self->port_ = *port;
  return self;
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_.store(true);
  detail::stop_listening(server_.get(), thread_);
}

void LoopbackHttpServer::serve(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  bodies_[path] = std::move(body);
}

void LoopbackHttpServer::serve_slowly(const std::string& path, std::size_t total) {
  std::lock_guard lock(mutex_);
  // A path also given to serve() is answered from bodies_, which the handler looks up first.
  slow_[path] = total;
}

std::size_t LoopbackHttpServer::requests_of(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = asked_.find(path);
  return it == asked_.end() ? 0 : it->second;
}

std::string LoopbackHttpServer::base_address() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace cv::testing
