// A small blocking HTTPS client over libcurl for the few requests the program
// makes itself. It speaks https only, always checks the peer's certificate and
// host name (against the system's trust roots, or the one CA file a test hands
// in), answers a redirect as the status it is instead of following it, puts one
// time limit on the whole request and can be stopped from another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "cv/expected.hpp"

namespace cv::http {

struct Header {
  std::string name;
  std::string value;
};

struct Response {
  long status = 0;
  std::string body;
};

enum class ErrorKind {
  invalid_address,  // the base is not "https://host[:port]" or the path does not begin with "/"
  invalid_header,   // a header name or value holds a control character (a line break would forge headers)
  transport,        // no answer: name resolution, connection, TLS, the peer hung up
  timed_out,        // the whole request took longer than the time limit
  aborted,          // the caller asked for a stop
  too_large,        // the answer's body is longer than the client accepts
  refused_body,     // the receiver of a streamed body asked to stop
};

struct Error {
  ErrorKind kind;
  // What failed: libcurl's own text, or which part of the request was refused.
  // Never a header's value, so no secret a header carries reaches a log.
  std::string detail;

  std::string text() const;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = cv::expected<T, Error>;

// A transfer slower than `bytes_per_second` for a whole `window` is given up
// as timed out: long downloads have no whole-request limit, but a stall must
// still end.
struct SpeedFloor {
  long bytes_per_second = 1024;
  std::chrono::seconds window{60};
};

struct ClientOptions {
  // "https://host" or "https://host:port"; the path comes with each request.
  std::string base_address;
  // Trusted instead of the system's roots; only tests hand one in.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds time_limit{15'000};
  // For get(); a streamed body is bounded by its receiver.
  std::size_t max_body_bytes = std::size_t{8} << 20;
};

// Limits of a download that may take long: instead of one limit on the
// whole request, one on the connection and a floor on the speed.
struct LongTransfer {
  std::chrono::milliseconds connect_limit{15'000};
  SpeedFloor speed_floor;
};

// What is known of an answer before its body: the status, the length it
// announced (none when absent or not a number) and, for a redirect, the
// absolute address it points to (empty otherwise).
struct Head {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string location;
};

// Takes each piece of a streamed body as it arrives, with the answer's head;
// false ends the request with `refused_body`.
using PieceSink = std::function<bool(const Head&, std::string_view piece)>;

namespace detail {
struct Receiver;
}

class HttpsClient {
 public:
  explicit HttpsClient(ClientOptions options, std::optional<LongTransfer> long_transfer = std::nullopt)
      : options_(std::move(options)), long_transfer_(long_transfer) {}

  // Sends a GET for base address + path with the headers in their order and
  // waits for the whole answer. Any status is an answer; a stop requested
  // through `stop` ends the request at once with `aborted`.
  Result<Response> get(std::string_view path, std::span<const Header> headers, std::stop_token stop = {}) const;

  // As get(), but the body goes piece by piece to `sink` instead of being
  // kept; answers the head.
  Result<Head> get_streamed(std::string_view path, std::span<const Header> headers, const PieceSink& sink,
                            std::stop_token stop = {}) const;

  const ClientOptions& options() const { return options_; }

 private:
  Result<Head> perform(std::string_view path, std::span<const Header> headers, detail::Receiver& receiver,
                       std::stop_token stop) const;

  ClientOptions options_;
  std::optional<LongTransfer> long_transfer_;
};

}  // namespace cv::http
