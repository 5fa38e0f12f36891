/*
 * Agrees a key with the desktop keyring by Diffie-Hellman and uses it to seal and open the secrets
 * that travel over D-Bus. A DhKeyExchange draws its secret exponent when constructed; public_key()
 * gives the value to send, and derive() turns the service's reply into the SessionKey.
 * seal_secret() and open_secret() are each other's inverse and pass bytes through unchanged when
 * there is no key. SecretSession wraps them in the (oayays) structure, whose path ties a secret to
 * one session, so path and key must be set before it is used.
 */
#include "cv/platform/linux/secret_service_session.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace cv::platform::linux_desktop {
namespace {

// 1024 / 8: the length both the public value and the shared value are padded to.
constexpr std::size_t kPrimeBytes = 128;  // the 1024-bit group
// The AES block size, which is also the length of the CBC IV.
constexpr std::size_t kBlock = 16;

struct BnFree {
  // Wipes the digits before freeing them, since some of these numbers are secret.
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// Takes ownership and turns a failed allocation into an exception, so the Bn values made here are
// used without null checks.
Bn checked(BIGNUM* n) {
  if (n == nullptr) throw std::bad_alloc();
  return Bn(n);
}

// Bytes that are cleared when they go.
struct SecretBytes {
  std::vector<std::uint8_t> bytes;
  // The size is fixed here: a later growth could move the data and leave the old buffer behind
  // uncleared.
  explicit SecretBytes(std::size_t size) : bytes(size) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // Unlike a plain memset just before a free, this call is not optimised away.
  ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The span points into the variant's own data, so it must not be used after the variant's last
// reference goes. An empty array gives an empty span.
std::span<const std::uint8_t> bytes_of(GVariant* array) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(array, &size, 1);
  if (size == 0) return {};
  return {static_cast<const std::uint8_t*>(data), size};
}

}  // namespace

// Owned through the raw pointer numbers_. If one allocation throws, the members made before it are
// released.
struct DhKeyExchange::Numbers {
  Bn prime = checked(BN_get_rfc2409_prime_1024(nullptr));
  Bn exponent = checked(BN_secure_new());
  Bn public_value = checked(BN_new());
};

DhKeyExchange::DhKeyExchange() : numbers_(new Numbers) {
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  Bn generator = checked(BN_new());
  if (!ctx || BN_set_word(generator.get(), 2) != 1) throw std::bad_alloc();
  // 2 <= x <= p - 2, so the public value is never 1.
  Bn range = checked(BN_dup(numbers_->prime.get()));
  // BN_priv_rand_range draws from 0 up to, but not including, its bound. With p = 23 the bound is
  // 20, the draw is 0 to 19, and adding 2 gives 2 to 21, which is p - 2.
  const bool drawn = BN_sub_word(range.get(), 3) == 1 &&
                     BN_priv_rand_range(numbers_->exponent.get(), range.get()) == 1 &&
                     BN_add_word(numbers_->exponent.get(), 2) == 1;
  // The exponent is the secret: every exponentiation with it runs in constant time, and the
  // flag keeps any other use of it on the constant-time paths too.
  if (drawn) BN_set_flags(numbers_->exponent.get(), BN_FLG_CONSTTIME);
  // Computes 2^x mod p. The Montgomery form needs an odd modulus, which the prime is.
  if (!drawn || BN_mod_exp_mont_consttime(numbers_->public_value.get(), generator.get(), numbers_->exponent.get(),
                                          numbers_->prime.get(), ctx.get(), nullptr) != 1) {
    // The destructor does not run for an object whose constructor throws, so the numbers are freed
    // by hand.
    delete numbers_;
    throw std::runtime_error("could not make a key for the keyring session");
  }
}

DhKeyExchange::~DhKeyExchange() { delete numbers_; }

// Reads back the flag the constructor sets on the exponent.
bool DhKeyExchange::secret_is_constant_time() const {
  return BN_get_flags(numbers_->exponent.get(), BN_FLG_CONSTTIME) != 0;
}

std::vector<std::uint8_t> DhKeyExchange::public_key() const {
  std::vector<std::uint8_t> out(kPrimeBytes);
  // Pads with zeros on the left: a value that needs only 127 bytes still fills 128.
  BN_bn2binpad(numbers_->public_value.get(), out.data(), static_cast<int>(out.size()));
  return out;
}

cv::expected<SessionKey, std::string> DhKeyExchange::derive(std::span<const std::uint8_t> peer_public) const {
  const std::string malformed = "the keyring sent a malformed session key";
  // A shorter value is accepted, as a peer may leave out leading zeros; a longer one cannot be
  // below the prime.
  if (peer_public.empty() || peer_public.size() > kPrimeBytes) return cv::unexpected(malformed);
  Bn peer = checked(BN_bin2bn(peer_public.data(), static_cast<int>(peer_public.size()), nullptr));
  Bn upper = checked(BN_dup(numbers_->prime.get()));
  // upper is now p - 1 and both bounds are excluded, so p = 23 would allow 2 to 21. Zero falls to
  // the lower check.
  BN_sub_word(upper.get(), 1);
  // 1 and p - 1 would give a shared value anyone knows.
  if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), upper.get()) >= 0) return cv::unexpected(malformed);

  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  Bn shared = checked(BN_secure_new());
  if (!ctx || BN_mod_exp_mont_consttime(shared.get(), peer.get(), numbers_->exponent.get(), numbers_->prime.get(),
                                        ctx.get(), nullptr) != 1)
    return cv::unexpected(std::string("could not agree a key with the keyring"));
  // The shared value goes into the key derivation padded to the prime's length,
  // as the service pads it.
  SecretBytes input(kPrimeBytes);
  // HKDF hashes each byte, so dropping a leading zero, which occurs in roughly one exchange in
  // 256, would give the two sides different keys.
  BN_bn2binpad(shared.get(), input.bytes.data(), static_cast<int>(input.bytes.size()));

  SessionKey key{};
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> kdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  std::size_t length = key.size();
  // HKDF with SHA-256, with neither salt nor info set; both sides must use the same inputs. length
  // goes in as the room available and comes back as the bytes written.
  if (!kdf || EVP_PKEY_derive_init(kdf.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), input.bytes.data(), static_cast<int>(input.bytes.size())) <= 0 ||
      EVP_PKEY_derive(kdf.get(), key.data(), &length) <= 0 || length != key.size())
    return cv::unexpected(std::string("could not agree a key with the keyring"));
  return key;
}

SealedSecret seal_secret(const std::optional<SessionKey>& key, std::string_view secret) {
  SealedSecret sealed;
  // A plain session: the value is the secret itself and the parameters stay empty.
  if (!key) {
    sealed.value.assign(secret.begin(), secret.end());
    return sealed;
  }
  sealed.parameters.resize(kBlock);
  // Each secret gets a fresh IV, because under one key and IV equal beginnings would encrypt to
  // equal blocks.
  if (RAND_bytes(sealed.parameters.data(), static_cast<int>(kBlock)) != 1)
    throw std::runtime_error("no random bytes for the keyring session");
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  // The padding adds 1 to 16 bytes: 5 bytes become 16, and 16 become 32. One extra block is
  // therefore enough room.
  sealed.value.resize(secret.size() + kBlock);
  int written = 0;
  int last = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key->data(), sealed.parameters.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), sealed.value.data(), &written, reinterpret_cast<const unsigned char*>(secret.data()),
                        static_cast<int>(secret.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), sealed.value.data() + written, &last) != 1)
    throw std::runtime_error("could not seal a secret for the keyring");
  // Cuts the buffer to what was written: for 5 bytes, from 21 down to 16.
  sealed.value.resize(static_cast<std::size_t>(written + last));
  return sealed;
}

cv::expected<std::string, std::string> open_secret(const std::optional<SessionKey>& key,
                                                   std::span<const std::uint8_t> parameters,
                                                   std::span<const std::uint8_t> value) {
  if (!key) return std::string(value.begin(), value.end());
  if (parameters.size() != kBlock) return cv::unexpected(std::string("the keyring's secret has no valid IV"));
  // Sealing always adds padding, so even an empty secret arrives as one block.
  if (value.empty() || value.size() % kBlock != 0)
    return cv::unexpected(std::string("the keyring's secret is not whole blocks"));
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  // Decryption may write up to a block more than its input. The buffer is cleared on every return
  // below.
  SecretBytes plain(value.size() + kBlock);
  int written = 0;
  int last = 0;
  // The final step checks and strips the padding. For a sealed 16-byte secret the update writes 16
  // of the 32 bytes and the final step adds none.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key->data(), parameters.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain.bytes.data(), &written, value.data(), static_cast<int>(value.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.bytes.data() + written, &last) != 1)
    return cv::unexpected(std::string("the keyring's secret does not open with the session key"));
  return std::string(plain.bytes.begin(), plain.bytes.begin() + written + last);
}

// Returns a floating reference, which the message it is put into takes over. The byte arrays are
// copied into the variants, so sealed may go at the end.
GVariant* SecretSession::seal(std::string_view secret) const {
  const SealedSecret sealed = seal_secret(key, secret);
  GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, sealed.parameters.data(),
                                                   sealed.parameters.size(), 1);
  GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, sealed.value.data(), sealed.value.size(), 1);
  return g_variant_new("(o@ay@ays)", path.c_str(), parameters, value, "text/plain");
}

cv::expected<std::string, std::string> SecretSession::open(GVariant* secret) const {
  const char* session = nullptr;
  GVariant* parameters = nullptr;
  GVariant* value = nullptr;
  // session is borrowed from the variant, while parameters and value are references of our own,
  // released below.
  g_variant_get(secret, "(&o@ay@ay&s)", &session, &parameters, &value, nullptr);
  cv::expected<std::string, std::string> text =
      cv::unexpected(std::string("the keyring sealed the secret for another session"));
  // Only a secret naming this session's path is opened; otherwise text keeps the error it started
  // with.
  if (std::string_view(session) == path) text = open_secret(key, bytes_of(parameters), bytes_of(value));
  g_variant_unref(parameters);
  g_variant_unref(value);
  // The length is passed explicitly, so a zero byte inside the text is refused too.
  if (text && !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
    return cv::unexpected(std::string("the entry's secret is not text"));
  return text;
}

cv::expected<std::optional<std::string>, std::string> SecretSession::secret_of(GVariant* answer,
                                                                               std::string_view item) const {
  // The type is settled here because the unpacking below relies on it. An empty optional as the
  // result means the answer was well formed but did not hold the item.
  if (answer == nullptr || !g_variant_is_of_type(answer, G_VARIANT_TYPE("(a{o(oayays)})")))
    return cv::unexpected(std::string("the keyring's answer is not a list of secrets"));
  GVariant* secrets = g_variant_get_child_value(answer, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, secrets);
  const char* object = nullptr;
  GVariant* secret = nullptr;
  cv::expected<std::optional<std::string>, std::string> found = std::optional<std::string>();
  while (g_variant_iter_next(&iter, "{&o@(oayays)}", &object, &secret)) {
    const bool ours = std::string_view(object) == item;
    if (ours) found = open(secret);
    // Each step of the iterator hands over a new reference, so it is dropped before the loop may
    // break.
    g_variant_unref(secret);
    if (ours) break;
  }
  g_variant_unref(secrets);
  return found;
}

}  // namespace cv::platform::linux_desktop
