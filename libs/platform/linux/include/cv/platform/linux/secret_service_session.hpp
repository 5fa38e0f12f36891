// The transport secrets of a Secret Service session. Secrets cross the session
// bus sealed with a key agreed for the session ("dh-ietf1024-sha256-aes128-
// cbc-pkcs7": Diffie-Hellman over the 1024-bit IKE group, HKDF-SHA256 to an
// AES-128 key, CBC with PKCS#7 padding), so no other program on the bus reads
// them; a service that offers only "plain" gets them as they are.
//
// A secret is the service's struct (session, parameters, value, content type),
// GVariant type "(oayays)". Everything the service sends is checked: a reply
// that does not decode is a failure with a plain reason, never a crash.
#pragma once

#include <glib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/expected.hpp"

namespace cv::platform::linux_desktop {

inline constexpr std::string_view kSecretAlgorithmDh = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
inline constexpr std::string_view kSecretAlgorithmPlain = "plain";

using SessionKey = std::array<std::uint8_t, 16>;

// One side of the key agreement: a fresh private exponent and its public value.
class DhKeyExchange {
 public:
  DhKeyExchange();
  ~DhKeyExchange();
  DhKeyExchange(const DhKeyExchange&) = delete;
  DhKeyExchange& operator=(const DhKeyExchange&) = delete;

  // The public value, big-endian, as OpenSession sends it.
  std::vector<std::uint8_t> public_key() const;
  // The session key from the peer's public value; a value outside 2..p-2 is refused.
  cv::expected<SessionKey, std::string> derive(std::span<const std::uint8_t> peer_public) const;
  // Whether the secret exponent is marked for OpenSSL's constant-time paths only.
  bool secret_is_constant_time() const;

 private:
  struct Numbers;
  Numbers* numbers_;
};

// A secret as sealed for the wire.
struct SealedSecret {
  std::vector<std::uint8_t> parameters;  // the IV, empty for "plain"
  std::vector<std::uint8_t> value;
};

// AES-128-CBC with a fresh IV; `key` nullopt is a "plain" session.
SealedSecret seal_secret(const std::optional<SessionKey>& key, std::string_view secret);
cv::expected<std::string, std::string> open_secret(const std::optional<SessionKey>& key,
                                                   std::span<const std::uint8_t> parameters,
                                                   std::span<const std::uint8_t> value);

// The session of an open Secret Service session: its object path and key.
struct SecretSession {
  std::string path;
  std::optional<SessionKey> key;

  // The "(oayays)" struct of a secret text, floating.
  GVariant* seal(std::string_view secret) const;
  // The text of the `item`'s secret in a GetSecrets answer of type "(a{o(oayays)})":
  // nullopt when the answer has no secret for the item.
  cv::expected<std::optional<std::string>, std::string> secret_of(GVariant* answer, std::string_view item) const;

 private:
  // The text of one "(oayays)" struct.
  cv::expected<std::string, std::string> open(GVariant* secret) const;
};

}  // namespace cv::platform::linux_desktop
