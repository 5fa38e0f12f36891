// A certificate authority made afresh for a test with OpenSSL: its own key and
// self-signed certificate, from which it issues server certificates. Every
// certificate and key is written as a PEM file into the CA's own temporary
// folder, where a TLS server and a client's CA option can read them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cv/expected.hpp"

namespace cv::testing {

struct ServerCertificate {
  std::filesystem::path certificate_file;
  std::filesystem::path key_file;
};

struct CertificateNames {
  std::vector<std::string> dns;  // such as "localhost"
  std::vector<std::string> ip;   // such as "127.0.0.1"
};

class TestCa {
 public:
  // `name` becomes the CA's common name and its files' prefix. Fails with
  // OpenSSL's text.
  static cv::expected<TestCa, std::string> make(std::string name = "Corvantis Test CA");

  TestCa(TestCa&&) noexcept;
  TestCa& operator=(TestCa&&) noexcept;
  ~TestCa();

  // The CA's certificate: what a client trusts.
  const std::filesystem::path& certificate_file() const;
  // A server certificate for these names, valid from an hour ago for a day.
  cv::expected<ServerCertificate, std::string> issue(const CertificateNames& names);

 private:
  struct State;
  explicit TestCa(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace cv::testing
