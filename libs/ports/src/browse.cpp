/*
 * Turns a port number into the URL a browser should open. browse_url collects the addresses that
 * listen on the port, reach_of picks one host and one address to probe, and answers_tls sends a
 * hello there and judges the first bytes of the reply. Every failure on the way, from an
 * unreadable table to a silent server, ends in a plain http URL, never in an error. Nothing is
 * kept between calls.
 */
#include "cv/ports/browse.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "cv/ports/sockets.hpp"
#include "cv/unique_fd.hpp"

namespace cv::ports {

namespace {

// Localhost covers the wildcard addresses as well, since a server bound to one also answers on
// loopback.
enum class Kind { Localhost, Other };

struct Address {
  Kind kind = Kind::Other;
  std::string text;  // IPv4 for an IPv4-mapped address
  bool ipv6 = false;
};

std::optional<Address> read_address(const std::string& text) {
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    const std::uint32_t host = ntohl(v4.s_addr);
    return Address{host == 0 || host == 0x7F000001 ? Kind::Localhost : Kind::Other, text, false};
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, v6.s6_addr + 12, buf, sizeof buf);
    return read_address(buf);
  }
  const bool local = IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_LOOPBACK(&v6);
  char buf[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &v6, buf, sizeof buf);
  return Address{local ? Kind::Localhost : Kind::Other, buf, true};
}

// High byte first, as TLS wants it: 0x1301 becomes 13 01. Bits above the lower 16 are lost, so
// lengths must stay below 65536.
void put16(std::string& out, std::size_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// A block with a 16-bit length before it.
std::string sized16(const std::string& body) {
  std::string out;
  put16(out, body.size());
  return out + body;
}

// The type, the length and the body: type 0x0033 with a body of two zero bytes gives 00 33 00 02
// 00 00.
std::string extension(std::size_t type, const std::string& body) {
  std::string out;
  put16(out, type);
  return out + sized16(body);
}

std::string shorts(std::initializer_list<std::size_t> values) {
  std::string out;
  for (const std::size_t v : values) put16(out, v);
  return out;
}

// True once poll reports anything, an error or a hangup included, so the caller must still check
// the socket. The deadline is fixed before the loop, so a signal that interrupts poll does not
// lengthen the wait. A patience of zero still looks once.
bool wait_for(int fd, short events, std::chrono::milliseconds patience) {
  pollfd p{fd, events, 0};
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

Reach reach_of(const std::vector<std::string>& addrs) {
  std::optional<Address> other;
  for (const auto& text : addrs) {
    const auto address = read_address(text);
    if (!address) continue;
    if (address->kind == Kind::Localhost) return {"localhost", address->ipv6 ? "::1" : "127.0.0.1"};
    if (!other) other = address;
  }
  if (!other) return {"localhost", "127.0.0.1"};
  // A URL needs brackets to tell the address's colons from the port's; inet_pton accepts none, so
  // the probe goes without.
  return {other->ipv6 ? "[" + other->text + "]" : other->text, other->text};
}

bool begins_tls_record(std::string_view reply) {
  if (reply.size() < 3) return false;
  // Unsigned, because a byte such as 0xFF in a signed char would be -1 and pass the test for at
  // most 4.
  const auto type = static_cast<unsigned char>(reply[0]);
  const auto major = static_cast<unsigned char>(reply[1]);
  const auto minor = static_cast<unsigned char>(reply[2]);
  return (type == 0x16 || type == 0x15) && major == 3 && minor <= 4;
}

std::string tls_probe_hello() {
  std::string hello;
  hello += "\x03\x03";               // TLS 1.2, as 1.3's hello says too
  hello += std::string(32, '\x2a');  // random: nothing is kept of the answer
  hello += '\0';                     // no session id
  hello += sized16(
      shorts({0x1301, 0x1302, 0x1303, 0xC02B, 0xC02F, 0xC02C, 0xC030, 0xCCA9, 0xCCA8, 0x009C, 0x009D, 0x002F, 0x0035}));
  hello += "\x01\x00";  // no compression
  std::string extensions;
  // The list carries its own length inside the extension's: 00 06 for three groups of two bytes,
  // within a body of 8.
  extensions += extension(0x000A, sized16(shorts({0x001D, 0x0017, 0x0018})));  // groups
  extensions += extension(0x000B, std::string("\x01\x00", 2));                 // uncompressed points
  extensions += extension(0x000D, sized16(shorts({0x0403, 0x0503, 0x0804, 0x0805, 0x0401, 0x0501, 0x0201})));
  extensions += extension(0x002B, std::string("\x04\x03\x04\x03\x03", 5));  // versions 1.3, 1.2
  extensions += extension(0x0033, sized16({}));                             // no key share: a 1.3 server asks for one
  hello += sized16(extensions);

  std::string handshake = "\x01";  // client hello
  // The handshake's length has three bytes: the top one here, the lower two from put16.
  handshake += static_cast<char>((hello.size() >> 16) & 0xFF);
  put16(handshake, hello.size());
  handshake += hello;
  std::string record = "\x16\x03\x01";
  return record + sized16(handshake);
}

bool answers_tls(const std::string& address, std::uint16_t port, std::chrono::milliseconds patience) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  int family = AF_INET;
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&ss); ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof *v4;
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
             ::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof *v6;
    family = AF_INET6;
  } else {
    return false;
  }
  // Non-blocking, so that connect, send and recv return at once and wait_for alone decides how
  // long to wait.
  const cv::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return false;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    if (errno != EINPROGRESS || !wait_for(fd.get(), POLLOUT, patience)) return false;
    int error = 0;
    socklen_t size = sizeof error;
    // A refused connection also makes the socket writable; only SO_ERROR tells it from an open
    // one.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  const std::string hello = tls_probe_hello();
  std::size_t sent = 0;
  while (sent < hello.size()) {
    // The server may close at any time; without MSG_NOSIGNAL that could end the whole program with
    // SIGPIPE. A partial send continues from `sent`.
    const ssize_t n = ::send(fd.get(), hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd.get(), POLLOUT, patience)) return false;
    } else {
      return false;
    }
  }
  std::string reply;
  // One deadline for the whole answer, so a server that sends single bytes cannot stretch the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (reply.size() < 3) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0 || !wait_for(fd.get(), POLLIN, left)) break;
    char buf[16];
    const ssize_t n = ::recv(fd.get(), buf, sizeof buf - reply.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Closed or failed: what has arrived is judged below, and fewer than three bytes count as no
    // TLS.
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  return begins_tls_record(reply);
}

std::string browse_url(std::uint16_t port, std::chrono::milliseconds patience, const std::filesystem::path& proc) {
  std::vector<std::string> addrs;
  if (const auto tables = read_socket_tables(proc))
    for (const auto& row : *tables)
      if (row.listening_tcp() && row.port == port) addrs.push_back(address_text(row));
  const Reach reach = reach_of(addrs);
  const bool tls = !addrs.empty() && answers_tls(reach.probe, port, patience);
  return std::string(tls ? "https://" : "http://") + reach.host + ":" + std::to_string(port);
}

}  // namespace cv::ports
