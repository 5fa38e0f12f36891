/*
 * Keeps one data key wrapped twice, once under a key derived from the passphrase with Argon2id and
 * once under the recovery key, so either secret gives back the same data key. Creating a keyring
 * stores the salt and cost settings beside the two copies, because unlocking must repeat the same
 * derivation. Each copy is the base64 text of a nonce, the ciphertext and its tag. Its label is
 * bound in as associated data, so a copy made for one purpose does not open as the other.
 */
#include "cv/sync/keyring.hpp"

#include <argon2.h>
#include <sodium.h>

#include <cctype>

#include "aead.hpp"
#include "cv/base64.hpp"
#include "cv/sync/codes.hpp"
#include "sodium_ready.hpp"

namespace cv::sync {

namespace {
using namespace aead;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kMinSaltBytes = 8;

cv::unexpected<SyncError> bad_params(std::string_view why) {
  return fail(SyncError::Crypto{"kdf params: " + std::string(why)});
}

// Unicode characters of UTF-8 text: every byte that does not continue a sequence.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  // "é" is the two bytes C3 A9: C3 counts, A9 is a continuation byte and does not, so the result
  // is 1.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
}  // namespace

// Checks the costs before any work, since on unlock they come from the keyring and decide how much
// memory and time are spent. The same passphrase, salt and settings give the same key.
Result<Key> derive_key(std::string_view passphrase, std::span<const std::byte> salt, const KdfParams& p) {
  // Argon2 needs 8 KiB per lane, so 4 lanes need at least 32. The product is taken in 64 bits: in
  // 32 bits, 536870912 lanes would wrap to 0 and pass.
  if (p.memory_kib < 8 || p.memory_kib < 8ull * p.parallelism) return bad_params("memory cost is too small");
  if (p.iterations == 0) return bad_params("time cost is too small");
  if (p.parallelism == 0) return bad_params("not enough threads");
  if (p.parallelism >= (1u << 24)) return bad_params("too many threads");
  if (p.memory_kib > max_kdf_memory_kib) return bad_params("memory cost is too large");
  if (p.iterations > max_kdf_iterations) return bad_params("time cost is too large");
  if (p.parallelism > max_kdf_parallelism) return bad_params("too many threads");
  if (salt.size() < kMinSaltBytes) return fail(SyncError::Crypto{"kdf: salt is too short"});
  Key out;
  const int rc = argon2id_hash_raw(p.iterations, p.memory_kib, p.parallelism, passphrase.data(), passphrase.size(),
                                   salt.data(), salt.size(), out.data(), Key::size);
  if (rc != ARGON2_OK) {
    // libargon2's reasons begin with a capital ("Memory allocation error").
    std::string why = argon2_error_message(rc);
    // Lowered to read on after the prefix, as in "kdf: memory allocation error".
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return fail(SyncError::Crypto{"kdf: " + why});
  }
  return out;
}

// The nonce is written in front of the ciphertext, where unwrap_key looks for it; the label must
// be the same on both sides.
Result<std::string> wrap_key(const Key& cipher_key, std::string_view label, const Key& data_key) {
  if (!sodium_ready()) return fail(SyncError::Crypto{"wrap failed"});
  std::array<std::byte, kNonce + Key::size + kTag> sealed{};
  randombytes_buf(sealed.data(), kNonce);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(uc(sealed.data() + kNonce), &written, data_key.data(), Key::size,
                                                 uc(label), label.size(), nullptr, uc(sealed.data()),
                                                 cipher_key.data()) != 0)
    return fail(SyncError::Crypto{"wrap failed"});
  return base64::encode(sealed);
}

// Bad base64, a short text, a wrong key, a wrong label and a wrong length all give nullopt, so the
// caller learns only that this key did not open this copy.
std::optional<Key> unwrap_key(const Key& cipher_key, std::string_view label, std::string_view text) {
  auto sealed = base64::decode_strict(text);
  if (!sealed || sealed->size() <= kNonce || !sodium_ready()) return std::nullopt;
  const std::size_t ciphertext = sealed->size() - kNonce;
  // Without this the size of the plain buffer would wrap.
  if (ciphertext < kTag) return std::nullopt;
  Bytes plain(ciphertext - kTag);
  unsigned long long written = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(uc(plain.data()), &written, nullptr,
                                                            uc(sealed->data() + kNonce), ciphertext, uc(label),
                                                            label.size(), uc(sealed->data()), cipher_key.data());
  std::optional<Key> out;
  // The fixed-size span requires exactly Key::size bytes, so an authentic text of another length
  // is refused too.
  if (rc == 0 && plain.size() == Key::size) out.emplace(std::span<const std::byte, Key::size>(plain.data(), Key::size));
  // Reached on success and failure alike; a return placed above it would leave key bytes in freed
  // memory.
  wipe(plain);
  return out;
}

// Gives nullopt for an acceptable passphrase. The length is counted in characters, so accented
// letters do not count double.
std::optional<SyncError> passphrase_refusal(std::string_view passphrase) {
  if (count_chars(passphrase) >= min_passphrase_chars) return std::nullopt;
  const std::string least = std::to_string(min_passphrase_chars);
  return SyncError::Invalid{
      "passphrase must be at least " + least + " characters", Refusal::ShortPassphrase, {{"chars", least}}};
}

Result<Keyring> Keyring::create(const Key& data_key, std::string_view passphrase, const Key& recovery_key,
                                const KdfParams& params) {
  // Refused before the costly derivation starts.
  if (auto refused = passphrase_refusal(passphrase)) return fail(std::move(*refused));
  const Bytes salt = random_bytes(kSaltBytes);
  auto kek = derive_key(passphrase, salt, params);
  if (!kek) return cv::unexpected(std::move(kek).error());
  Keyring out;
  out.version = 1;
  out.kdf = params;
  out.salt = base64::encode(salt);
  auto by_passphrase = wrap_key(*kek, passphrase_wrap_label, data_key);
  if (!by_passphrase) return cv::unexpected(std::move(by_passphrase).error());
  auto by_recovery = wrap_key(recovery_key, recovery_wrap_label, data_key);
  if (!by_recovery) return cv::unexpected(std::move(by_recovery).error());
  out.wrapped_by_passphrase = std::move(*by_passphrase);
  out.wrapped_by_recovery = std::move(*by_recovery);
  return out;
}

Result<Key> Keyring::unlock(std::string_view secret) const {
  // A secret shaped like a recovery key may still be the passphrase, so a failed unwrap falls
  // through to the passphrase. A recovery key that fits skips the slow derivation.
  if (const auto recovery = parse_recovery_key(secret)) {
    if (auto key = unwrap_key(*recovery, recovery_wrap_label, wrapped_by_recovery)) return std::move(*key);
  }
  const auto salt_bytes = base64::decode_strict(salt);
  // An unreadable salt is reported as damage and not as WrongSecret, because no passphrase could
  // be tested.
  if (!salt_bytes) return fail(SyncError::Crypto{"bad salt"});
  auto kek = derive_key(secret, *salt_bytes, kdf);
  if (!kek) return cv::unexpected(std::move(kek).error());
  if (auto key = unwrap_key(*kek, passphrase_wrap_label, wrapped_by_passphrase)) return std::move(*key);
  return fail(SyncError::WrongSecret{});
}

}  // namespace cv::sync
