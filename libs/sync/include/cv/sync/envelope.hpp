// The sealed envelope of every object sync stores, the keyring aside:
// "CV1", the format byte 1, a fresh 24-byte nonce, then the XChaCha20-Poly1305
// ciphertext of the payload with its 16-byte tag, 44 bytes in all beyond the
// payload. The object's own key is the associated data, so an envelope opens
// only under the key it was sealed for: moved or copied elsewhere, it fails.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "cv/sync/error.hpp"
#include "cv/sync/key.hpp"

namespace cv::sync {

inline constexpr std::size_t envelope_overhead = 44;

// Fails only when the cipher does: Crypto "encryption failed".
Result<Bytes> seal_object(const Key& data_key, std::string_view object_key, std::span<const std::byte> payload);

// Crypto "{key}: not a Corvantis object" (short, or no "CV1"), "{key}:
// unsupported format v{n}", or "{key}: decryption failed (wrong key or
// tampered)".
Result<Bytes> open_object(const Key& data_key, std::string_view object_key, std::span<const std::byte> envelope);

}  // namespace cv::sync
