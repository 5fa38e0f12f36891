// One libcurl easy handle: a blocking HTTP client that keeps its connections
// for the next request. It sends exactly the headers it is given (curl's
// Content-Type and "Expect:" are suppressed, no User-Agent), follows no
// redirect and reads at most a given number of body bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cv/expected.hpp"
#include "cv/sync/client.hpp"

namespace cv::sync::detail {

struct HttpRequest {
  HttpRequest(std::string_view m, std::string u, std::vector<std::string> h, std::span<const std::byte> b = {},
              std::size_t limit = max_answer_bytes)
      : method(m), url(std::move(u)), headers(std::move(h)), body(b), success_limit(limit) {}

  std::string_view method;  // "GET", "PUT", "POST" or "DELETE"
  std::string url;
  std::vector<std::string> headers;
  // Sent as the body of a PUT or POST.
  std::span<const std::byte> body;
  // Body bytes read from a 2xx answer; every other answer's body is read up
  // to max_answer_bytes.
  std::size_t success_limit = max_answer_bytes;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
  // The body went past its limit; `body` holds only the part read.
  bool too_long = false;
  // The Content-Type header as sent, empty without one.
  std::string content_type;
};

class HttpAgent {
 public:
  // A stop asked on `stop` ends the request in flight and refuses later ones.
  explicit HttpAgent(Timeouts timeouts, std::stop_token stop = {});
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // The answer, or the transport's description of why there was none. A URL
  // that is not https, or plain http to another host than this machine, is
  // refused before anything is sent.
  cv::expected<HttpAnswer, std::string> perform(const HttpRequest& request);

 private:
  void* handle_;  // CURL*
  Timeouts timeouts_;
  std::stop_token stop_;
};

inline constexpr std::string_view kStoppedRequest = "the request was stopped";

// Whether the URL may be used: https, or plain http to 127.0.0.1, ::1 or
// localhost. Otherwise the reason.
std::optional<std::string> refused_url(const std::string& url);

}  // namespace cv::sync::detail
