/*
 * Sends one GET per call on its own libcurl handles and blocks the caller until it ends. get() and
 * get_streamed() differ in how they fill a Receiver; perform() then checks the request, sets the
 * options, runs the transfer loop and turns the outcome into a Head or an Error. During the loop
 * libcurl calls write_body() on the calling thread, which keeps or forwards the body and notes in
 * the Receiver why it stopped a transfer. Driving the easy handle through a multi handle is what
 * lets a stop from another thread interrupt the wait.
 */
#include "cv/http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace cv::http {

// State shared between perform() and write_body(). With a sink the pieces go there and text stays
// empty; without one they collect in text, up to limit. libcurl holds this object's address, so it
// must stay in place until the transfer is over.
struct detail::Receiver {
  CURL* easy = nullptr;
  const PieceSink* sink = nullptr;
  std::string text;
  std::size_t limit = 0;
  bool overflow = false;
  bool refused = false;
  // Set at the first streamed piece. It stays empty for a collected body, or when no piece
  // arrives, and perform() then reads the head at the end.
  std::optional<Head> head;
};

namespace {

using detail::Receiver;

cv::unexpected<Error> fail(ErrorKind kind, std::string detail) {
  return cv::unexpected(Error{kind, std::move(detail)});
}

bool has_control(std::string_view s) {
  for (const char c : s) {
    // Where char is signed, a byte such as 0xE9 would be negative and count as a control character
    // without the cast. Bytes from 0x80 up are accepted in header values; a tab is not.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

// "https://" and an authority: no path, query, fragment or user part, nothing
// that a URL parser could read two ways.
bool valid_base(std::string_view base) {
  constexpr std::string_view scheme = "https://";
  if (!base.starts_with(scheme)) return false;
  const std::string_view authority = base.substr(scheme.size());
  if (authority.empty()) return false;
  for (const char c : authority) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') return false;
  }
  return true;
}

bool valid_path(std::string_view path) {
  if (!path.starts_with('/')) return false;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    // Unlike in the base, a ? is accepted, so a query can be part of the path. A # would begin a
    // fragment, which is not sent to a server. Blanks and non-ASCII bytes must arrive here
    // percent-encoded.
    if (b <= 0x20 || b >= 0x7f || c == '#' || c == '\\') return false;
  }
  return true;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    // A colon would end the name early: Bad:Name would be read as the header Bad.
    if (b <= 0x20 || b >= 0x7f || c == ':') return false;
  }
  return true;
}

// libcurl's global set-up is done once, before the first request, and kept for
// the life of the process.
bool curl_ready() {
  // The initialiser of a local static runs once even when several threads arrive together. A
  // failure is kept too, so later requests are refused as well.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

Head read_head(CURL* e) {
  Head head;
  (void)curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &head.status);
  // libcurl reports an unknown length as -1, while 0 is a real length and is kept.
  curl_off_t length = -1;
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    head.content_length = static_cast<std::uint64_t>(length);
  // The text belongs to the easy handle, so it is copied into the head before the handle is
  // released. It is null when the answer is not a redirect.
  char* location = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
    head.location = location;
  return head;
}

// libcurl's write callback: returning anything but the number of bytes offered ends the transfer
// with CURLE_WRITE_ERROR.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<Receiver*>(user);
  const std::size_t n = size * count;
  if (r->sink != nullptr) {
    // The headers are complete once body bytes arrive, so the head is read once and handed along
    // with each later piece.
    if (!r->head) r->head = read_head(r->easy);
    if (!(*r->sink)(*r->head, std::string_view(data, n))) {
      r->refused = true;
      return 0;  // short count: libcurl ends the transfer
    }
    return n;
  }
  // text never grows beyond limit, so the subtraction cannot wrap, whereas a sum could. With a
  // limit of 1000 and 900 bytes held, a piece of 100 fits and one of 101 is refused whole.
  if (n > r->limit - r->text.size()) {
    r->overflow = true;
    return 0;
  }
  r->text.append(data, n);
  return n;
}

// Keeps a multi handle and the easy handle added to it together, removing the
// one from the other before either is released.
class Transfer {
 public:
  // Owns neither handle; both must outlive this object.
  Transfer(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  ~Transfer() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  bool added() const { return added_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool added_ = false;
};

}  // namespace

std::string Error::text() const {
  switch (kind) {
    case ErrorKind::invalid_address: return "invalid address: " + detail;
    case ErrorKind::invalid_header: return "invalid header: " + detail;
    case ErrorKind::transport: return "request failed: " + detail;
    case ErrorKind::timed_out: return "request timed out: " + detail;
    case ErrorKind::aborted: return "request aborted";
    case ErrorKind::too_large: return "answer too large: " + detail;
    case ErrorKind::refused_body: return "the answer's body was refused";
  }
  // Reached only with a kind outside the enumerators; it gives every path a return value.
  return "request failed: " + detail;
}

Result<Response> HttpsClient::get(std::string_view path, std::span<const Header> headers, std::stop_token stop) const {
  Receiver receiver;
  receiver.limit = options_.max_body_bytes;
  // The status is passed on without judgement, so a 404 is a Response and not an Error.
  auto head = perform(path, headers, receiver, stop);
  if (!head) return cv::unexpected(std::move(head.error()));
  return Response{head->status, std::move(receiver.text)};
}

Result<Head> HttpsClient::get_streamed(std::string_view path, std::span<const Header> headers, const PieceSink& sink,
                                       std::stop_token stop) const {
  Receiver receiver;
  // Points at the caller's function, which stays alive because this call blocks until the transfer
  // ends.
  receiver.sink = &sink;
  return perform(path, headers, receiver, stop);
}

// The request is checked before any handle is made, so a malformed one opens no connection.
Result<Head> HttpsClient::perform(std::string_view path, std::span<const Header> headers, Receiver& receiver,
                                  std::stop_token stop) const {
  if (!valid_base(options_.base_address))
    return fail(ErrorKind::invalid_address, "the base must be https://host[:port]");
  if (!valid_path(path))
    return fail(ErrorKind::invalid_address, "the path must begin with / and hold no blank or control character");
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const auto& h : headers) {
    if (!valid_header_name(h.name)) return fail(ErrorKind::invalid_header, "a header name is malformed");
    if (has_control(h.value))
      return fail(ErrorKind::invalid_header, "the value of " + h.name + " holds a control character");
    const std::string line = h.name + ": " + h.value;
    // curl_slist_append returns the list's head, the same pointer as before once the list is not
    // empty. Ownership is therefore released before reset(); otherwise reset() would free the list
    // it is about to keep. On failure the old list is untouched and still owned.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return fail(ErrorKind::transport, "out of memory");
    (void)list.release();
    list.reset(grown);
  }
  if (stop.stop_requested()) return fail(ErrorKind::aborted, {});
  if (!curl_ready()) return fail(ErrorKind::transport, "libcurl could not be initialised");

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail(ErrorKind::transport, "libcurl could not start a request");
  CURL* e = easy.get();
  receiver.easy = e;

  // libcurl writes its error text here during the transfer; starting empty lets the end tell
  // whether it wrote any.
  char message[CURL_ERROR_SIZE] = {};
  const std::string url = options_.base_address + std::string(path);
  const std::string ca = options_.ca_file ? options_.ca_file->string() : std::string();
  const long limit_ms = static_cast<long>(options_.time_limit.count());

  bool set = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // After the first refusal the remaining options are skipped. curl_easy_setopt is variadic and
  // converts nothing, so numbers must be passed as long, hence the L suffixes and casts.
  const auto opt = [&](CURLoption o, auto v) { set = set && curl_easy_setopt(e, o, v) == CURLE_OK; };
  opt(CURLOPT_PROTOCOLS_STR, "https");
  opt(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  opt(CURLOPT_FOLLOWLOCATION, 0L);
  opt(CURLOPT_HTTPGET, 1L);
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 asks that the certificate match the host name.
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  opt(CURLOPT_VERBOSE, 0L);
  // Keeps libcurl from using signals for its time limits, which does not go well with threads.
  opt(CURLOPT_NOSIGNAL, 1L);
  // Proxies from the environment are not used: where a request goes is the
  // caller's base address and nothing else.
  opt(CURLOPT_PROXY, "");
  if (long_transfer_) {
    opt(CURLOPT_TIMEOUT_MS, 0L);
    // libcurl reads 0 as its own default here, so the smallest limit is 1 ms. The whole-request
    // limit above is the opposite case: there 0 means none, which is wanted.
    opt(CURLOPT_CONNECTTIMEOUT_MS, std::max(static_cast<long>(long_transfer_->connect_limit.count()), 1L));
    opt(CURLOPT_LOW_SPEED_LIMIT, long_transfer_->speed_floor.bytes_per_second);
    opt(CURLOPT_LOW_SPEED_TIME, static_cast<long>(long_transfer_->speed_floor.window.count()));
  } else {
    // A limit of 0 would mean no limit at all, so zero and negative values become 1 ms.
    opt(CURLOPT_TIMEOUT_MS, limit_ms > 0 ? limit_ms : 1L);
  }
  opt(CURLOPT_ERRORBUFFER, message);
  opt(CURLOPT_WRITEFUNCTION, &write_body);
  opt(CURLOPT_WRITEDATA, static_cast<void*>(&receiver));
  // libcurl does not copy the list; it must live until the transfer is over.
  if (list) opt(CURLOPT_HTTPHEADER, list.get());
  if (options_.ca_file) {
    opt(CURLOPT_CAINFO, ca.c_str());
    // Only that file: the system's folder of roots is left out.
    opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  // One refused option ends the request, so it never runs with, say, the certificate check left
  // unset.
  if (!set) return fail(ErrorKind::transport, "libcurl refused an option");

  Transfer transfer(multi.get(), e);
  if (!transfer.added()) return fail(ErrorKind::transport, "libcurl could not start a request");
  CURLM* m = multi.get();
  // curl_multi_wakeup may be called from another thread. Declared last, this is destroyed first,
  // and its destructor waits for a callback running on another thread, so the multi handle is
  // still there when the callback uses it.
  std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });

  int running = 1;
  // perform does whatever work is ready; poll then sleeps until there is traffic, a wake-up, or
  // 1000 ms have passed. A wake-up that comes between polls makes the next poll return at once.
  while (running > 0) {
    if (stop.stop_requested()) return fail(ErrorKind::aborted, {});
    if (curl_multi_perform(m, &running) != CURLM_OK) return fail(ErrorKind::transport, "libcurl failed");
    if (running > 0 && curl_multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK)
      return fail(ErrorKind::transport, "libcurl failed");
  }
  // A stop that arrives while the last step finishes still wins over the complete answer.
  if (stop.stop_requested()) return fail(ErrorKind::aborted, {});

  CURLcode code = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) code = msg->data.result;
  }
  const std::string detail = message[0] != '\0' ? std::string(message) : std::string(curl_easy_strerror(code));
  // Covers the whole-request limit, the connection limit and the speed floor alike.
  if (code == CURLE_OPERATION_TIMEDOUT) return fail(ErrorKind::timed_out, detail);
  // Both ways write_body() can stop a transfer arrive as the same code; the flags tell them apart.
  if (code == CURLE_WRITE_ERROR && receiver.overflow)
    return fail(ErrorKind::too_large, "more than " + std::to_string(options_.max_body_bytes) + " bytes");
  if (code == CURLE_WRITE_ERROR && receiver.refused) return fail(ErrorKind::refused_body, {});
  if (code != CURLE_OK) return fail(ErrorKind::transport, detail);

  Head head = receiver.head ? std::move(*receiver.head) : read_head(e);
  if (head.status == 0) return fail(ErrorKind::transport, "no status");
  return head;
}

}  // namespace cv::http
