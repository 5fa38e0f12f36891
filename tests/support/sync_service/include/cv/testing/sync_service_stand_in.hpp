// A stand-in of the sync service for tests: it serves the service's HTTP
// protocol on 127.0.0.1 (a port of its own) from memory, on threads of its own.
// Accounts with bearer tokens, objects that remember when they were stored, a
// revision that every stored write or delete changes, listings by prefix and
// start_after in byte order. Hooks replace the next answer to one method and
// key, and let tests set upload times, swap stored bytes and count requests
// and connections.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace cv::testing {

class SyncServiceStandIn {
 public:
  // What a hook names besides object keys (which begin with "v1/", never "(").
  static constexpr std::string_view account_creation = "(accounts)";  // POST /v1/accounts
  static constexpr std::string_view account = "(account)";            // GET and DELETE /v1/{id}
  static constexpr std::string_view listing = "(objects)";            // GET /v1/{id}/objects

  struct Answer {
    // None: after the delay the request is served as usual.
    std::optional<int> status;
    std::string body;
    std::chrono::milliseconds delay{0};
    std::optional<std::string> location;
    // Announce the whole body's length, send half of it and close.
    bool cut_mid_body = false;
    // Announce this length for the body, send the body as it is and close.
    std::optional<std::size_t> claimed_length;
    // Of a body given with a status; none: no Content-Type header.
    std::optional<std::string> content_type = std::nullopt;

    // The service's own answer: a body is its JSON.
    static Answer with_status(int status, std::string body = {}) {
      std::optional<std::string> type;
      if (!body.empty()) type = "application/json";
      return {status, std::move(body), {}, {}, false, {}, std::move(type)};
    }
    // An answer of something else on the way, such as a network's sign-in page.
    static Answer from_elsewhere(int status, std::string body, std::string content_type) {
      return {status, std::move(body), {}, {}, false, {}, std::move(content_type)};
    }
    static Answer redirect(int status, std::string location) {
      return {status, {}, {}, std::move(location), false, {}};
    }
    static Answer stall(std::chrono::milliseconds delay) { return {{}, {}, delay, {}, false, {}}; }
    static Answer cut() { return {{}, {}, {}, {}, true, {}}; }
    static Answer claiming(std::size_t length) { return {{}, {}, {}, {}, false, length}; }
  };

  struct Request {
    std::string method;
    // As sent, undecoded.
    std::string target;
    // Names in lower case, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t body_bytes = 0;
    bool has_header(std::string_view name) const;
    std::optional<std::string> header(std::string_view name) const;
  };

  SyncServiceStandIn();
  ~SyncServiceStandIn();
  SyncServiceStandIn(const SyncServiceStandIn&) = delete;
  SyncServiceStandIn& operator=(const SyncServiceStandIn&) = delete;

  // "http://127.0.0.1:{port}"
  std::string base_url() const;

  // The next request with this method ("GET", "PUT", "POST", "DELETE") to
  // this object key (or one of the names above) gets `answer`.
  void answer_next(std::string method, std::string_view key, Answer answer);
  // The upload time the listing reports for a stored object.
  void set_uploaded(std::string_view account_id, std::string_view key, std::int64_t uploaded);
  // Puts other bytes under a stored key, as a tampering service would; the
  // revision stays.
  void replace_bytes(std::string_view account_id, std::string_view key, std::string bytes);
  // What a misbehaving service does behind its clients' backs: store bytes of
  // its own choosing, copy an object to another key, drop one. Each moves the
  // revision, as the service's own writes do.
  void put_object(std::string_view account_id, std::string_view key, std::string bytes);
  void copy_object(std::string_view account_id, std::string_view from, std::string_view to);
  void remove_object(std::string_view account_id, std::string_view key);
  // Leaves a key out of every listing (stored or not), as a replica that lags
  // behind would, until it is listed again.
  void withhold_from_listings(std::string_view account_id, std::string_view key);
  void list_again(std::string_view account_id, std::string_view key);
  std::optional<std::string> stored(std::string_view account_id, std::string_view key) const;
  // The stored keys under a prefix, in byte order.
  std::vector<std::string> keys(std::string_view account_id, std::string_view prefix = "") const;
  std::optional<std::string> revision(std::string_view account_id) const;

  std::vector<Request> requests() const;
  std::size_t request_count() const;
  // Distinct client connections seen so far.
  std::size_t connection_count() const;

 private:
  struct Object {
    std::string bytes;
    std::int64_t uploaded = 0;
  };
  struct AccountData {
    std::string token;
    std::uint64_t revision = 0;
    std::map<std::string, Object> objects;  // byte order of keys
    std::set<std::string> unlisted;
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  void serve(std::string_view method, const std::vector<std::string>& path,
             const std::multimap<std::string, std::string>& query, const httplib::Request& req, httplib::Response& res);
  bool pause(std::chrono::milliseconds delay);

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, AccountData> accounts_;
  std::map<std::pair<std::string, std::string>, std::vector<Answer>> hooks_;
  std::vector<Request> requests_;
  std::vector<std::string> connections_;
  std::uint64_t next_id_ = 0;
};

}  // namespace cv::testing
