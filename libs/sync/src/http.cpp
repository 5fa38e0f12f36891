/*
 * Sends one HTTP request at a time over a reused libcurl handle and collects the answer in memory.
 * A request first passes the URL check and the stop check, then the handle is reset and set up
 * afresh, and libcurl calls back for upload bytes, received bytes and the stop question while the
 * transfer blocks. The callbacks work on objects local to that one call. Any HTTP status counts as
 * an answer; only transport failures, refused URLs and stops come back as errors.
 */
#include "http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace cv::sync::detail {

namespace {

// The static runs the global setup once, even when threads arrive together, and remembers a
// failure: later agents then get no handle either.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct Upload {
  std::span<const std::byte> body;
  std::size_t sent = 0;
};

// Hands out the body piece by piece: 10 bytes through a 4-byte buffer go as 4, 4 and 2, and the 0
// after that tells libcurl the body has ended.
std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, up->body.size() - up->sent);
  // An empty body may have a null data pointer, which memcpy must not be given.
  if (n > 0) std::memcpy(buffer, up->body.data() + up->sent, n);
  up->sent += n;
  return n;
}

struct Download {
  CURL* handle;
  std::size_t success_limit;
  HttpAnswer* answer;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* down = static_cast<Download*>(user);
  const std::size_t n = size * count;
  // The status line arrives before the body, so the status is already known here and picks the
  // limit.
  long status = 0;
  curl_easy_getinfo(down->handle, CURLINFO_RESPONSE_CODE, &status);
  const std::size_t limit = status >= 200 && status < 300 ? down->success_limit : max_answer_bytes;
  // The body grows with what arrives: a claimed length is only a claim, and reserving it would
  // let any answer hold up to the limit before a byte of it came.
  std::string& body = down->answer->body;
  // Compared with the room left, which cannot wrap because the body never passes its limit. With a
  // limit of 10 and 8 bytes held, a chunk of 3 is refused whole and the body stays at 8.
  if (n > limit - body.size()) {
    down->answer->too_long = true;
    return CURL_WRITEFUNC_ERROR;
  }
  body.append(data, n);
  return n;
}

// libcurl asks between reads and, while nothing moves, about once a second.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl abort, which perform reports as kStoppedRequest.
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// Owns the list, which libcurl uses without copying, so it must outlive the transfer.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& header) {
    // A failed append returns null and leaves the old list intact; keeping the old pointer lets
    // the destructor still free it.
    curl_slist* next = curl_slist_append(list, header.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

struct Url {
  CURLU* handle = curl_url();
  ~Url() { curl_url_cleanup(handle); }
};

struct Part {
  char* text = nullptr;
  ~Part() { curl_free(text); }
};

}  // namespace

// Uses libcurl's own parser, so the host judged here is read the same way as the host contacted
// later.
std::optional<std::string> refused_url(const std::string& url) {
  Url parsed;
  if (!parsed.handle) return std::string("out of memory");
  if (const CURLUcode rc = curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
    return std::string(curl_url_strerror(rc)) + ": " + url;
  Part scheme, host;
  if (curl_url_get(parsed.handle, CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      curl_url_get(parsed.handle, CURLUPART_HOST, &host.text, 0) != CURLUE_OK)
    return std::string("unusable URL: ") + url;
  const std::string_view s = scheme.text, h = host.text;
  if (s == "https") return std::nullopt;
  if (s == "http" && (h == "127.0.0.1" || h == "[::1]" || h == "localhost")) return std::nullopt;
  return std::string("the sync service must be reached over https");
}

// A failed start leaves a null handle, which perform reports as an error.
HttpAgent::HttpAgent(Timeouts timeouts, std::stop_token stop)
    : handle_(curl_ready() ? curl_easy_init() : nullptr), timeouts_(timeouts), stop_(std::move(stop)) {}

HttpAgent::~HttpAgent() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

cv::expected<HttpAnswer, std::string> HttpAgent::perform(const HttpRequest& request) {
  if (auto why = refused_url(request.url)) return cv::unexpected(std::move(*why));
  auto* curl = static_cast<CURL*>(handle_);
  if (!curl) return cv::unexpected(std::string("the HTTP client could not start"));
  if (stop_.stop_requested()) return cv::unexpected(std::string(kStoppedRequest));
  // A reset forgets the last request's options but keeps the open connections.
  curl_easy_reset(curl);

  HeaderList headers;
  // A header name with nothing after the colon tells libcurl to leave out the one it would add
  // itself.
  bool listed = headers.add("Expect:") && headers.add("Content-Type:");
  for (const auto& h : request.headers) listed = listed && headers.add(h);
  if (!listed) return cv::unexpected(std::string("out of memory"));

  HttpAnswer answer;
  Upload upload{request.body};
  Download download{curl, request.success_limit, &answer};
  char error[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.request.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
  // Progress calls are off by default and stay off when the token can never ask for a stop.
  if (stop_.stop_possible()) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_stop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop_);
  }
  if (request.method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    // With the length known, the upload need not be sent in chunked encoding.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // A null pointer here would make libcurl ask a read callback for the body, so an empty body is
    // passed as "". The bytes are not copied and must last through the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
                     request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
  } else if (request.method == "DELETE") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  const char* content_type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr)
    answer.content_type = content_type;
  // Must come before the general error check: write_body stopped this transfer itself, and the
  // caller gets the partial answer with its status.
  if (rc == CURLE_WRITE_ERROR && answer.too_long) return answer;
  if (rc == CURLE_ABORTED_BY_CALLBACK) return cv::unexpected(std::string(kStoppedRequest));
  // The buffer holds the more detailed message but may be left empty.
  if (rc != CURLE_OK) return cv::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  return answer;
}

}  // namespace cv::sync::detail
