/*
 * Serves accounts and their objects over HTTP from memory, with hooks that replace or distort
 * single answers. Each request enters handle(), which parses the target, logs the request and
 * takes a waiting hook; unless the hook brings a status of its own, serve() then works on the
 * account data. Tests reach the same data directly from their own threads. One non-recursive mutex
 * guards all of it, so handle() must let go of it before calling pause() or serve(), which lock it
 * themselves.
 */
#include "cv/testing/sync_service_stand_in.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "cv/json/writer.hpp"

namespace cv::testing {

namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Returns -1 for a character that is no hex digit, which form_decoded uses to spot a malformed
// escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One segment or query part as a form encoder wrote it: '+' is a space.
std::string form_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      // A '%' without two hex digits after it also lands here and is kept as it stands.
      out += c;
    }
  }
  return out;
}

// Keeps empty pieces, so "/v1/accounts" gives "", "v1" and "accounts", and an empty text gives one
// empty piece. The views point into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto next = text.find(at, start);
    out.push_back(text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
    if (next == std::string_view::npos) return out;
    start = next + 1;
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string error_body(std::string_view message) {
  json::Writer w;
  w.begin_object();
  w.key("error");
  w.string(message);
  w.end_object();
  return w.take();
}

void answer_json(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_content(std::move(body), "application/json");
}

}  // namespace

bool SyncServiceStandIn::Request::has_header(std::string_view name) const { return header(name).has_value(); }

std::optional<std::string> SyncServiceStandIn::Request::header(std::string_view name) const {
  // Stored names are already in lower case, so only the asked name is converted. The first of
  // several headers with one name wins.
  for (const auto& [n, v] : headers)
    if (n == lower(name)) return v;
  return std::nullopt;
}

SyncServiceStandIn::SyncServiceStandIn() : server_(std::make_unique<httplib::Server>()) {
  // Lets a client send many requests over one connection, so that connection_count() can show
  // whether it reuses them.
  server_->set_keep_alive_max_count(1000);
  server_->set_tcp_nodelay(true);
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  // One handler takes every path of these methods; handle() and serve() do the routing themselves.
  server_->Get(".*", h);
  server_->Put(".*", h);
  server_->Post(".*", h);
  server_->Delete(".*", h);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the sync service stand-in could not listen on 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Returns only once the loop runs, so base_url() can be used right after construction.
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > give_up) {
      // The destructor does not run when a constructor throws, and destroying a joinable thread
      // ends the program, so the thread is stopped and joined here.
      server_->stop();
      thread_.join();
      throw std::runtime_error("the sync service stand-in did not start serving");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The order matters: the flag and the notification release requests held in pause(), which the
// join would otherwise wait for until their delay had passed.
SyncServiceStandIn::~SyncServiceStandIn() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string SyncServiceStandIn::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void SyncServiceStandIn::answer_next(std::string method, std::string_view key, Answer answer) {
  std::lock_guard lock(mutex_);
  // Answers for the same method and key queue up and are used in the order given, one per request.
  hooks_[{std::move(method), std::string(key)}].push_back(std::move(answer));
}

void SyncServiceStandIn::set_uploaded(std::string_view account_id, std::string_view key, std::int64_t uploaded) {
  std::lock_guard lock(mutex_);
  // Both lookups throw std::out_of_range for an unknown account or key. The revision stays as it
  // is.
  accounts_.at(std::string(account_id)).objects.at(std::string(key)).uploaded = uploaded;
}

void SyncServiceStandIn::replace_bytes(std::string_view account_id, std::string_view key, std::string bytes) {
  std::lock_guard lock(mutex_);
  accounts_.at(std::string(account_id)).objects.at(std::string(key)).bytes = std::move(bytes);
}

void SyncServiceStandIn::put_object(std::string_view account_id, std::string_view key, std::string bytes) {
  std::lock_guard lock(mutex_);
  auto& data = accounts_.at(std::string(account_id));
  // Creates or replaces the object with a fresh upload time; only the account must exist already.
  data.objects[std::string(key)] = Object{std::move(bytes), now_ms()};
  ++data.revision;
}

void SyncServiceStandIn::copy_object(std::string_view account_id, std::string_view from, std::string_view to) {
  std::lock_guard lock(mutex_);
  auto& data = accounts_.at(std::string(account_id));
  // The right side is evaluated first, so a missing source throws before the target key is created
  // or the revision moves. The copy keeps the source's upload time.
  data.objects[std::string(to)] = data.objects.at(std::string(from));
  ++data.revision;
}

void SyncServiceStandIn::remove_object(std::string_view account_id, std::string_view key) {
  std::lock_guard lock(mutex_);
  auto& data = accounts_.at(std::string(account_id));
  // Removing a key that is not stored leaves the revision alone.
  if (data.objects.erase(std::string(key)) > 0) ++data.revision;
}

void SyncServiceStandIn::withhold_from_listings(std::string_view account_id, std::string_view key) {
  std::lock_guard lock(mutex_);
  // Only the listing in serve() consults this set: a direct GET still finds the object, and the
  // revision does not change.
  accounts_.at(std::string(account_id)).unlisted.insert(std::string(key));
}

void SyncServiceStandIn::list_again(std::string_view account_id, std::string_view key) {
  std::lock_guard lock(mutex_);
  accounts_.at(std::string(account_id)).unlisted.erase(std::string(key));
}

// Includes keys withheld from listings. An unknown account throws here, whereas stored() and
// revision() return nothing for it.
std::vector<std::string> SyncServiceStandIn::keys(std::string_view account_id, std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [key, object] : accounts_.at(std::string(account_id)).objects)
    if (key.starts_with(prefix)) out.push_back(key);
  return out;
}

std::optional<std::string> SyncServiceStandIn::stored(std::string_view account_id, std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto a = accounts_.find(std::string(account_id));
  if (a == accounts_.end()) return std::nullopt;
  const auto o = a->second.objects.find(std::string(key));
  if (o == a->second.objects.end()) return std::nullopt;
  return o->second.bytes;
}

std::optional<std::string> SyncServiceStandIn::revision(std::string_view account_id) const {
  std::lock_guard lock(mutex_);
  const auto a = accounts_.find(std::string(account_id));
  if (a == accounts_.end()) return std::nullopt;
  // The same form that serve() reports as "rev": a new account is at "r0".
  return "r" + std::to_string(a->second.revision);
}

std::vector<SyncServiceStandIn::Request> SyncServiceStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t SyncServiceStandIn::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t SyncServiceStandIn::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

bool SyncServiceStandIn::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // True when the whole delay passed, false when shutdown cut it short. The mutex is released
  // while waiting, so other requests go on meanwhile.
  return !stopping_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

void SyncServiceStandIn::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string_view target = req.target;
  const auto question = target.find('?');
  std::vector<std::string> path;
  // Split before decoding, so that an encoded slash does not start a new segment.
  // "/v1/{id}/objects/v1/a" gives six segments, the first one empty, and the object key starts at
  // index 4.
  for (auto segment : split(target.substr(0, question), '/')) path.push_back(form_decoded(segment));
  std::multimap<std::string, std::string> query;
  if (question != std::string_view::npos) {
    for (auto pair : split(target.substr(question + 1), '&')) {
      const auto eq = pair.find('=');
      query.emplace(form_decoded(pair.substr(0, eq)),
                    eq == std::string_view::npos ? std::string() : form_decoded(pair.substr(eq + 1)));
    }
  }

  // What a hook would name this request by.
  std::string what;
  // Judged by the shape of the path alone, before any check that the account exists or the token
  // fits, so a hook also catches requests that serve() would refuse.
  if (path.size() == 3 && path[2] == "accounts") what = account_creation;
  else if (path.size() == 3) what = account;
  else if (path.size() == 4 && path[3] == "objects") what = listing;
  else if (path.size() >= 5) {
    for (std::size_t i = 4; i < path.size(); ++i) what += (i > 4 ? "/" : "") + path[i];
  }

  std::optional<Answer> hook;
  {
    // Logging the request and taking its hook happen under one lock, so two requests at once
    // cannot take the same hook. The block ends before pause() and serve() lock the mutex again.
    std::lock_guard lock(mutex_);
    Request seen{req.method, req.target, {}, req.body.size()};
    for (const auto& [name, value] : req.headers) {
      // httplib adds these itself for the handler; the client sent neither.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      seen.headers.emplace_back(lower(name), value);
    }
    requests_.push_back(std::move(seen));
    // A connection is known by the client's address and port, so further requests on a kept-alive
    // connection add nothing.
    const std::string peer = req.remote_addr + ":" + std::to_string(req.remote_port);
    if (std::find(connections_.begin(), connections_.end(), peer) == connections_.end()) connections_.push_back(peer);
    const auto it = hooks_.find({req.method, what});
    // A used-up queue stays in the map as an empty vector, hence the second check.
    if (it != hooks_.end() && !it->second.empty()) {
      hook = std::move(it->second.front());
      it->second.erase(it->second.begin());
    }
  }

  if (hook && hook->delay.count() > 0 && !pause(hook->delay)) {
    // The wait was cut short by shutdown, so the request is dropped without touching any account.
    res.status = 503;
    return;
  }
  // A status replaces the service: serve() is not called and nothing is stored or deleted. Without
  // one the request takes its normal effect, even if the answer is then cut.
  if (hook && hook->status) {
    res.status = *hook->status;
    res.body = hook->body;
    if (hook->content_type) res.set_header("Content-Type", *hook->content_type);
  } else {
    serve(req.method, path, query, req, res);
  }
  if (hook && hook->location) res.set_header("Location", *hook->location);
  if (hook && (hook->cut_mid_body || hook->claimed_length)) {
    // Shared ownership, because the provider runs after this function has returned.
    auto body = std::make_shared<std::string>(std::move(res.body));
    // A cut 10-byte body announces 10 bytes and sends 5; the same body with a claimed length of
    // 100 announces 100 and sends 10. Returning false from the provider makes httplib give up the
    // response and close the connection.
    const std::size_t sent = hook->cut_mid_body ? body->size() / 2 : body->size();
    res.body.clear();
    res.set_content_provider(hook->claimed_length.value_or(body->size()), "application/octet-stream",
                             [body, sent](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write(body->data(), sent);
                               return false;
                             });
  }
}

void SyncServiceStandIn::serve(std::string_view method, const std::vector<std::string>& path,
                               const std::multimap<std::string, std::string>& query, const httplib::Request& req,
                               httplib::Response& res) {
  // The first segment is the empty text before the leading slash.
  if (path.size() < 3 || !path[0].empty() || path[1] != "v1") return answer_json(res, 404, error_body("no such route"));

  // Held until the answer is built, so each request sees and changes the account data as one step.
  std::lock_guard lock(mutex_);
  if (path.size() == 3 && path[2] == "accounts") {
    if (method != "POST") return answer_json(res, 405, error_body("method not allowed"));
    // Ids and tokens of the service's form, distinct and predictable for tests.
    const std::uint64_t n = ++next_id_;
    // Sized for 16 and 32 characters plus the terminator: the first id is "acct000000000001". The
    // second half of the token is n in hex, which keeps tokens distinct.
    char id[17], token[33];
    std::snprintf(id, sizeof id, "acct%012llu", static_cast<unsigned long long>(n));
    std::snprintf(token, sizeof token, "%016llx%016llx", static_cast<unsigned long long>(n) * 0x9e3779b97f4a7c15ull,
                  static_cast<unsigned long long>(n));
    accounts_[id] = AccountData{token, 0, {}, {}};
    json::Writer w;
    w.begin_object();
    w.key("account");
    w.string(id);
    w.key("token");
    w.string(token);
    w.end_object();
    return answer_json(res, 200, w.take());
  }

  const auto acct = accounts_.find(path[2]);
  // An unknown account gets 404 before the token is looked at; 401 means that the account exists.
  // After a DELETE, its old id therefore gives 404.
  if (acct == accounts_.end()) return answer_json(res, 404, error_body("no such account"));
  AccountData& data = acct->second;
  if (req.get_header_value("Authorization") != "Bearer " + data.token)
    return answer_json(res, 401, error_body("invalid token"));

  if (path.size() == 3) {
    if (method == "GET") {
      json::Writer w;
      w.begin_object();
      w.key("rev");
      w.string("r" + std::to_string(data.revision));
      w.end_object();
      return answer_json(res, 200, w.take());
    }
    if (method == "DELETE") {
      // Invalidates acct and data, so neither may be used after this. The id is not handed out
      // again, as next_id_ only grows.
      accounts_.erase(acct);
      res.status = 204;
      return;
    }
    return answer_json(res, 405, error_body("method not allowed"));
  }
  if (path[3] != "objects") return answer_json(res, 404, error_body("no such route"));

  if (path.size() == 4) {
    if (method != "GET") return answer_json(res, 405, error_body("method not allowed"));
    const auto prefix = query.find("prefix");
    const auto after = query.find("start_after");
    json::Writer w;
    w.begin_object();
    w.key("objects");
    w.begin_array();
    // The map's order is the listing's order, compared byte by byte as unsigned values. There is
    // no page limit: all matching keys come in one answer.
    for (const auto& [key, object] : data.objects) {
      if (prefix != query.end() && !key.starts_with(prefix->second)) continue;
      // start_after is exclusive and need not be a stored key: of a, b and c, start_after=b leaves
      // only c.
      if (after != query.end() && key <= after->second) continue;
      if (data.unlisted.contains(key)) continue;
      w.begin_object();
      w.key("key");
      w.string(key);
      w.key("uploaded");
      w.integer(object.uploaded);
      w.end_object();
    }
    w.end_array();
    w.end_object();
    return answer_json(res, 200, w.take());
  }

  std::string key;
  // Joins the decoded segments again, so "v1%2Fa" and "v1/a" name the same object.
  for (std::size_t i = 4; i < path.size(); ++i) key += (i > 4 ? "/" : "") + path[i];
  const auto object = data.objects.find(key);
  if (method == "GET") {
    if (object == data.objects.end()) return answer_json(res, 404, error_body("no such object"));
    res.status = 200;
    res.set_content(object->second.bytes, "application/octet-stream");
    return;
  }
  if (method == "PUT") {
    // "If-None-Match: *" asks to create only: an existing object is kept and the revision does not
    // move. Without the header a PUT overwrites.
    if (req.get_header_value("If-None-Match") == "*" && object != data.objects.end())
      return answer_json(res, 412, error_body("object exists"));
    // Overwriting also renews the upload time, even when the bytes are the same.
    data.objects[key] = Object{req.body, now_ms()};
    ++data.revision;
    res.status = 204;
    return;
  }
  if (method == "DELETE") {
    // Deleting a missing object also answers 204, but only a real removal moves the revision.
    if (object != data.objects.end()) {
      data.objects.erase(object);
      ++data.revision;
    }
    res.status = 204;
    return;
  }
  answer_json(res, 405, error_body("method not allowed"));
}

}  // namespace cv::testing
