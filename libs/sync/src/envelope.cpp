/*
 * Seals a payload into one self-describing buffer and opens such a buffer again. The layout is the
 * bytes "CV1", a format byte of 1, a random nonce, then the ciphertext with its tag at the end.
 * The object key goes in as associated data, so an envelope moved to another object key no longer
 * opens, even with the right data key. Both directions report failure as SyncError::Crypto.
 */
#include "cv/sync/envelope.hpp"

#include <sodium.h>

#include <string>

#include "aead.hpp"
#include "sodium_ready.hpp"

namespace cv::sync {

namespace {
using namespace aead;
constexpr std::size_t kHeader = 4 + kNonce;
// Ties this layout to the overhead callers count with: a header change without the matching
// constant stops the build.
static_assert(kHeader + kTag == envelope_overhead);
}  // namespace

Result<Bytes> seal_object(const Key& data_key, std::string_view object_key, std::span<const std::byte> payload) {
  if (!sodium_ready()) return fail(SyncError::Crypto{"encryption failed"});
  Bytes out(kHeader + payload.size() + kTag);
  out[0] = std::byte{'C'};
  out[1] = std::byte{'V'};
  out[2] = std::byte{'1'};
  out[3] = std::byte{1};
  // A nonce must not repeat under one data key, so each call draws a new one and stores it for
  // open_object.
  randombytes_buf(out.data() + 4, kNonce);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(uc(out.data() + kHeader), &written, uc(payload.data()), payload.size(),
                                                 uc(object_key), object_key.size(), nullptr, uc(out.data() + 4),
                                                 data_key.data()) != 0 ||
      written != payload.size() + kTag)
    return fail(SyncError::Crypto{"encryption failed"});
  return out;
}

Result<Bytes> open_object(const Key& data_key, std::string_view object_key, std::span<const std::byte> envelope) {
  // The size comes first because the header bytes are indexed right after it.
  if (envelope.size() < kHeader || envelope[0] != std::byte{'C'} || envelope[1] != std::byte{'V'} ||
      envelope[2] != std::byte{'1'})
    return fail(SyncError::Crypto{std::string(object_key) + ": not a Corvantis object"});
  // Checked before decrypting, so that a format byte of 2 reads as "unsupported format v2" and not
  // as a wrong key.
  if (envelope[3] != std::byte{1})
    return fail(SyncError::Crypto{std::string(object_key) + ": unsupported format v" +
                                  std::to_string(std::to_integer<unsigned>(envelope[3]))});
  const auto sealed = envelope.subspan(kHeader);
  // The tag check keeps the subtraction below from wrapping; exactly one tag's length opens to an
  // empty payload.
  if (!sodium_ready() || sealed.size() < kTag)
    return fail(SyncError::Crypto{std::string(object_key) + ": decryption failed (wrong key or tampered)"});
  Bytes out(sealed.size() - kTag);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(uc(out.data()), &written, nullptr, uc(sealed.data()), sealed.size(),
                                                 uc(object_key), object_key.size(), uc(envelope.data() + 4),
                                                 data_key.data()) != 0)
    return fail(SyncError::Crypto{std::string(object_key) + ": decryption failed (wrong key or tampered)"});
  return out;
}

}  // namespace cv::sync
