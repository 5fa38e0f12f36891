// The keyring: the one data key of an account, wrapped twice, under a key
// derived from the passphrase and under the recovery key, so that either
// secret opens it. It is stored unsealed as keyring.json (the indented form,
// cv::json::to_json_pretty) so a device that knows no key yet can read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cv/json/codec.hpp"
#include "cv/sync/error.hpp"
#include "cv/sync/key.hpp"

namespace cv::sync {

// Argon2id costs; a new keyring gets these defaults.
struct KdfParams {
  std::uint32_t memory_kib = 65536;
  std::uint32_t iterations = 3;
  std::uint32_t parallelism = 1;
  friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

// The associated data of the two wraps. Every device and every later version
// must use these very texts, or existing keyrings no longer open.
inline constexpr std::string_view passphrase_wrap_label = "corvantis/keyring/passphrase-wrap/v1";
inline constexpr std::string_view recovery_wrap_label = "corvantis/keyring/recovery-wrap/v1";

inline constexpr std::size_t min_passphrase_chars = 8;

// A passphrase of fewer than min_passphrase_chars Unicode characters is refused before any key
// is derived or any request is sent: the refusal, or none for a passphrase long enough.
std::optional<SyncError> passphrase_refusal(std::string_view passphrase);

// The costs come from the keyring, which the service stores unsealed, so they
// are capped: a keyring asking for more cannot make a device allocate gigabytes
// or spin for minutes.
inline constexpr std::uint32_t max_kdf_memory_kib = 1048576;
inline constexpr std::uint32_t max_kdf_iterations = 10;
inline constexpr std::uint32_t max_kdf_parallelism = 16;

struct Keyring {
  // Written as 1; read as it stands and never consulted.
  std::uint32_t version = 1;
  KdfParams kdf;
  // Standard base64 of the 16 salt bytes.
  std::string salt;
  // Standard base64 of nonce, ciphertext and tag of the data key.
  std::string wrapped_by_passphrase;
  std::string wrapped_by_recovery;

  // Invalid "passphrase must be at least 8 characters" (counted as Unicode
  // characters, not bytes), or the derivation's and wraps' Crypto errors.
  static Result<Keyring> create(const Key& data_key, std::string_view passphrase, const Key& recovery_key,
                                const KdfParams& params);

  // The data key, trying the secret first as recovery key text, then as the
  // passphrase exactly as typed: Crypto "bad salt", the derivation's Crypto
  // errors, or WrongSecret.
  Result<Key> unlock(std::string_view secret) const;

  friend bool operator==(const Keyring&, const Keyring&) = default;
};

// Argon2id (version 0x13, 32 bytes, no secret, no associated data) of the
// passphrase's UTF-8 bytes. Crypto "kdf params: {}" for costs outside their
// bounds, "kdf: {}" when the derivation refuses its input (a salt under 8
// bytes: "kdf: salt is too short").
Result<Key> derive_key(std::string_view passphrase, std::span<const std::byte> salt, const KdfParams& params);

// Base64 of a fresh nonce, the sealed data key and its tag (96 characters);
// Crypto "wrap failed" when the cipher fails.
Result<std::string> wrap_key(const Key& cipher_key, std::string_view label, const Key& data_key);

// The data key, or none for any defect: not base64, too short, wrong key or
// label, not 32 bytes inside. It never says why, so that unlocking can try the
// next way.
std::optional<Key> unwrap_key(const Key& cipher_key, std::string_view label, std::string_view text);

}  // namespace cv::sync

CV_JSON_OBJECT_RECORD(cv::sync::KdfParams, field("memoryKib", &cv::sync::KdfParams::memory_kib),
                      field("iterations", &cv::sync::KdfParams::iterations),
                      field("parallelism", &cv::sync::KdfParams::parallelism));
CV_JSON_OBJECT_RECORD(cv::sync::Keyring, field("version", &cv::sync::Keyring::version),
                      field("kdf", &cv::sync::Keyring::kdf), field("salt", &cv::sync::Keyring::salt),
                      field("wrappedByPassphrase", &cv::sync::Keyring::wrapped_by_passphrase),
                      field("wrappedByRecovery", &cv::sync::Keyring::wrapped_by_recovery));
