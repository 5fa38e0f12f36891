// What envelopes and the keyring share of libsodium's XChaCha20-Poly1305: its sizes, and our
// bytes as the unsigned chars its functions take.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <string_view>

namespace cv::sync::aead {

inline constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
inline constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;

inline const unsigned char* uc(const std::byte* p) { return reinterpret_cast<const unsigned char*>(p); }
inline unsigned char* uc(std::byte* p) { return reinterpret_cast<unsigned char*>(p); }
inline const unsigned char* uc(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace cv::sync::aead
