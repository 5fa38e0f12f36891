// A proc folder made up for a test: socket tables written the way the kernel
// writes them, and processes with their descriptors, comm, exe, cmdline and stat.
#pragma once

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cv/testing/temp_dir.hpp"

namespace cv::ports::test {

struct Sock {
  std::string address;  // text form; a ':' makes it IPv6
  std::uint16_t port;
  std::uint8_t state;  // 0x0A listens, 0x01 is established; UDP uses 0x07
  std::uint64_t inode;
  std::uint32_t uid = 1000;
};

class FakeProc {
 public:
  FakeProc() : root_(dir_.path()) { std::filesystem::create_directories(root_ / "net"); }

  const std::filesystem::path& root() const { return root_; }

  // Writes <pid>/stat with these bytes.
  void stat(std::uint32_t pid, const std::string& text) {
    std::filesystem::create_directories(root_ / std::to_string(pid));
    std::ofstream(root_ / std::to_string(pid) / "stat", std::ios::binary) << text;
  }

  // Writes net/<name> ("tcp", "tcp6", "udp", "udp6") with a header line.
  void table(const std::string& name, const std::vector<Sock>& socks, const std::string& extra_line = {}) {
    std::ofstream out(root_ / "net" / name);
    out << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    int sl = 0;
    for (const auto& s : socks) {
      char line[512];
      std::snprintf(line, sizeof line,
                    "%4d: %s:%04X %s:0000 %02X 00000000:00000000 00:00000000 00000000 %5u        0 %llu 1 "
                    "0000000000000000 100 0 0 10 0\n",
                    sl++, kernel_hex(s.address).c_str(), s.port, kernel_hex(zero_like(s.address)).c_str(), s.state,
                    s.uid, static_cast<unsigned long long>(s.inode));
      out << line;
    }
    if (!extra_line.empty()) out << extra_line << "\n";
  }

  // A process holding sockets on descriptors 3, 4, ...; no exe link when
  // `exe` is none, no cmdline file when `cmdline` (its raw bytes) is none.
  void process(std::uint32_t pid, const std::string& comm, const std::optional<std::string>& exe,
               const std::vector<std::uint64_t>& inodes, const std::optional<std::string>& cmdline = std::nullopt) {
    const auto dir = root_ / std::to_string(pid);
    std::filesystem::create_directories(dir / "fd");
    std::ofstream(dir / "comm") << comm << "\n";
    if (exe) std::filesystem::create_symlink(*exe, dir / "exe");
    if (cmdline) std::ofstream(dir / "cmdline", std::ios::binary) << *cmdline;
    std::filesystem::create_symlink("/dev/null", dir / "fd" / "0");
    std::filesystem::create_symlink("pipe:[77]", dir / "fd" / "1");
    int fd = 3;
    for (auto inode : inodes)
      std::filesystem::create_symlink("socket:[" + std::to_string(inode) + "]", dir / "fd" / std::to_string(fd++));
  }

 private:
  static std::string zero_like(const std::string& address) {
    return address.find(':') != std::string::npos ? "::" : "0.0.0.0";
  }
  // The kernel prints each 32-bit word of the address in host order.
  static std::string kernel_hex(const std::string& address) {
    const bool v6 = address.find(':') != std::string::npos;
    unsigned char bytes[16] = {};
    ::inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), bytes);
    std::string out;
    for (int w = 0; w < (v6 ? 4 : 1); ++w) {
      std::uint32_t word;
      std::memcpy(&word, bytes + w * 4, 4);
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08X", word);
      out += hex;
    }
    return out;
  }

  cv::testing::TempDir dir_;
  std::filesystem::path root_;
};

}  // namespace cv::ports::test
