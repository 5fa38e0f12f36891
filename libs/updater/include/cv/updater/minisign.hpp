// Verification of package signatures in the minisign format: the public-key
// file (a comment line and base64 of "Ed", an 8-byte key id and the 32-byte
// Ed25519 key) and the signature file (a comment, base64 of the algorithm,
// the key id and the 64-byte signature, the trusted comment, and base64 of
// the global signature over the signature and the trusted comment). "ED"
// signs the BLAKE2b-512 hash of the package, legacy "Ed" the package itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "cv/updater/updater.hpp"

namespace cv::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `file_base64` is the base64 of the whole public-key file, as the shell
// configuration holds it.
Result<PublicKey> read_public_key(std::string_view file_base64);

// Checks that `package` carries a valid signature of `key`, whose trusted
// comment names `announced_version` in its "version:" field: a signature
// says nothing else of the release, so without that field an endpoint could
// serve an older signed package as a newer one. `signature_base64` is the
// base64 of the whole signature file.
Result<void> verify_package(std::string_view package, std::string_view signature_base64, const PublicKey& key,
                            std::string_view announced_version);

inline constexpr std::string_view kVerificationFailedText = "The signature verification failed";
inline constexpr std::string_view kOtherKeyText =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kBadEncodingText = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnexpectedAlgorithmText = "Unexpected signature algorithm";
inline constexpr std::string_view kUnsupportedAlgorithmText =
    "This signature algorithm is not supported by this implementation";

std::string undecodable_signature_text(std::string_view signature);
std::string unsigned_version_text();
std::string other_version_text(std::string_view signed_version, std::string_view announced_version);

}  // namespace cv::updater
