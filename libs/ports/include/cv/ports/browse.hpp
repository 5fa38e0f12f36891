// Where a browser reaches a listening port, and whether it speaks TLS there.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cv::ports {

// How a browser reaches a listener: the URL's host, and the address a probe
// connects to.
struct Reach {
  std::string host;   // "localhost", "127.0.0.2", "[fd00::5]"
  std::string probe;  // "127.0.0.1", "::1", "127.0.0.2", "fd00::5"
  friend bool operator==(const Reach&, const Reach&) = default;
};

// From the addresses a port listens on (in their text form): "localhost"
// when one of them is a wildcard or the loopback address localhost names
// (0.0.0.0, ::, 127.0.0.1, ::1 and their IPv4-mapped forms); else the first
// that reads as an address (a server bound to 127.0.0.2 or to one of the
// machine's own addresses answers there alone). Texts that are not an
// address are passed over; with none left, localhost.
Reach reach_of(const std::vector<std::string>& addrs);

// The first bytes a server sent after our TLS hello: whether they begin a TLS
// record (a handshake or an alert, version 3.x). Anything else, a plain HTTP
// answer among them, or too few bytes, is not TLS.
bool begins_tls_record(std::string_view reply);

// The hello the probe sends: a TLS 1.2 record offering TLS 1.3 and 1.2 with
// the usual ciphers, no server name. Any TLS server answers it with a
// handshake or an alert.
std::string tls_probe_hello();

// Whether the listener at `address`:`port` answers our hello as a TLS server
// does, within `patience` for the connection and again for the answer. A
// refused or silent port is not.
bool answers_tls(const std::string& address, std::uint16_t port, std::chrono::milliseconds patience);

// The URL that opens `port` in a browser: https where the port answers TLS,
// else http, on the host `reach_of` gives for the addresses it listens on
// (read from the socket tables below `proc`; localhost when it listens on none).
std::string browse_url(std::uint16_t port, std::chrono::milliseconds patience,
                       const std::filesystem::path& proc = "/proc");

}  // namespace cv::ports
