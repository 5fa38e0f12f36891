// A release signer for tests, written from the file format alone and sharing
// no code with the verifier: a fresh Ed25519 key, its public-key file, and
// signature files of either algorithm with any trusted comment.
#pragma once

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "cv/base64.hpp"

namespace cv::updater::test {

class Signer {
 public:
  Signer() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // Base64 of the public-key file, as the shell configuration holds it.
  std::string public_key_file(std::string_view algorithm = "Ed") const {
    std::string key(algorithm);
    key.append(bytes(key_id_));
    key.append(bytes(public_key_));
    return base64::encode("untrusted comment: minisign public key\n" + base64::encode(key) + "\n");
  }

  // The signature file's lines before it is encoded as a whole.
  struct Lines {
    std::string untrusted, signature, trusted, global;
    std::string file() const { return untrusted + "\n" + signature + "\n" + trusted + "\n" + global + "\n"; }
  };

  Lines lines(std::string_view package, std::string_view algorithm, std::string_view trusted_comment) const {
    std::string signed_bytes(package);
    if (algorithm == "ED") {
      std::array<unsigned char, 64> hash{};
      crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(package.data()),
                         package.size(), nullptr, 0);
      signed_bytes = bytes(hash);
    }
    std::array<unsigned char, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                         signed_bytes.size(), secret_key_.data());
    std::string global_input = bytes(sig) + std::string(trusted_comment);
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), secret_key_.data());
    return {"untrusted comment: signature from a test key",
            base64::encode(std::string(algorithm) + bytes(key_id_) + bytes(sig)),
            "trusted comment: " + std::string(trusted_comment), base64::encode(bytes(global))};
  }

  // Base64 of the whole signature file, as the manifest carries it.
  std::string sign(std::string_view package, std::string_view algorithm = "ED",
                   std::string_view trusted_comment = "timestamp:1700000000\tfile:corvantis\tversion:0.9.1") const {
    return base64::encode(lines(package, algorithm, trusted_comment).file());
  }

 private:
  template <std::size_t N>
  static std::string bytes(const std::array<unsigned char, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<unsigned char, 8> key_id_{};
};

}  // namespace cv::updater::test
