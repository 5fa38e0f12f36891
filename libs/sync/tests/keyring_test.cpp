/*
 * Tests the keyring, which stores one data key wrapped twice: under a key derived from the
 * passphrase with the salt and costs, and under the recovery key. Either secret must give back the
 * same data key, and the recovery way must not depend on the derivation settings. A stored text
 * guards the format for existing accounts, and derive_key is compared with the separate argon2
 * tool. Most checks go through unlocked(), which turns a result into one comparable string.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "cv/base64.hpp"
#include "cv/sync/codes.hpp"
#include "cv/sync/keyring.hpp"

namespace cv::sync {
namespace {

// Cheap costs: the tests are about the rules, not the work.
const KdfParams kCheap{8, 1, 1};

// Byte i is first + i, so 0 gives 0..31 and 32 gives 32..63. A start above 224 would wrap past
// 255.
Key counting_key(unsigned first) {
  std::array<std::byte, 32> raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::byte>(first + i);
  return Key(raw);
}

// The "key " prefix tells an unlocked key from an error text.
std::string unlocked(const Keyring& keyring, std::string_view secret) {
  auto r = keyring.unlock(secret);
  return r ? "key " + encode_cached_key(*r) : r.error().text();
}

// Made once by Keyring::create with the data key 0..31, the recovery key
// 32..63 and the passphrase "correct horse battery". Should it stop opening,
// the wrap labels or the derivation changed, and every existing account with them.
constexpr std::string_view kGoldenKeyring = R"({
  "version": 1,
  "kdf": {
    "memoryKib": 8,
    "iterations": 1,
    "parallelism": 1
  },
  "salt": "uTkkcD9G8cxRS5x2hCe3rw==",
  "wrappedByPassphrase": "brUNzXlYQF3oOwquE89dN7BQEi0rIJljFSb73j8rNLpQo8a0gVbpyAwXNJxqn+sT01N7hfsm5v6/rtiiMS25TDc285qIG6Hx",
  "wrappedByRecovery": "Qurm895KQofKgxQh1ThxKSBZ/zXjK88DEJutG2Ei+MrIdiqVD9GMlpCK3gNGyl1flbBT7+VZhkVgGPizzlUGROTXki6yeAa6"
})";

TEST(Keyring, GoldenTextStillOpens) {
  const auto keyring = json::from_json<Keyring>(kGoldenKeyring);
  ASSERT_TRUE(keyring) << keyring.error().text();
  // Compares byte for byte, so field order, indentation and the lack of a final newline are all
  // part of the format.
  EXPECT_EQ(json::to_json_pretty(*keyring), kGoldenKeyring) << "the written layout is the stored one";
  const std::string data_key = "key " + encode_cached_key(counting_key(0));
  EXPECT_EQ(unlocked(*keyring, "correct horse battery"), data_key);
  EXPECT_EQ(unlocked(*keyring, format_recovery_key(counting_key(32))), data_key);
  // A single space at the end makes it another passphrase; nothing is trimmed.
  EXPECT_EQ(unlocked(*keyring, "correct horse battery "), "wrong passphrase or recovery key");
}

TEST(Keyring, CreateAndUnlockWithEitherSecret) {
  const Key data_key = Key::random();
  const Key recovery = Key::random();
  const auto keyring = Keyring::create(data_key, "pässwörd", recovery, kCheap);
  ASSERT_TRUE(keyring) << keyring.error().text();
  EXPECT_EQ(keyring->version, 1u);
  EXPECT_EQ(keyring->kdf, kCheap);
  // Base64 writes 4 characters for each 3 bytes begun, so a 16-byte salt takes 24.
  EXPECT_EQ(keyring->salt.size(), 24u);
  // A wrapped key is a 24-byte nonce, the 32-byte key and a 16-byte tag: 72 bytes, or 96
  // characters in base64.
  EXPECT_EQ(keyring->wrapped_by_passphrase.size(), 96u);
  EXPECT_EQ(keyring->wrapped_by_recovery.size(), 96u);
  const std::string pretty = json::to_json_pretty(*keyring);
  EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n'), 10) << "11 lines, none after the last brace";

  const std::string expected = "key " + encode_cached_key(data_key);
  // lower and spaced start as copies of text, which is initialised before them in the same
  // declaration; bare starts empty and is filled below.
  std::string text = format_recovery_key(recovery), lower = text, spaced = text, bare;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : spaced)
    if (c == '-') c = ' ';
  for (char c : text)
    if (c != '-') bare += c;
  const std::pair<const char*, std::string> secrets[] = {
      {"the passphrase", "pässwörd"}, {"the recovery key text", text}, {"it in lower case", lower},
      {"it with spaces", spaced},     {"it without hyphens", bare},
  };
  for (const auto& [name, secret] : secrets) EXPECT_EQ(unlocked(*keyring, secret), expected) << name;
  // The tolerance for case, spaces and hyphens belongs to the recovery key alone.
  EXPECT_EQ(unlocked(*keyring, "pässwörd "), "wrong passphrase or recovery key") << "exactly as typed";
  EXPECT_EQ(unlocked(*keyring, format_recovery_key(Key::random())), "wrong passphrase or recovery key");
}

TEST(Keyring, PassphraseLengthCountsCharacters) {
  const Key k = Key::random();
  EXPECT_EQ(Keyring::create(k, "seven77", k, kCheap).error().text(), "passphrase must be at least 8 characters");
  // é takes two bytes in UTF-8, so a count of bytes would let these 7 characters through; the 8
  // below are just enough.
  EXPECT_EQ(Keyring::create(k, "ééééééé", k, kCheap).error().text(), "passphrase must be at least 8 characters")
      << "14 bytes, 7 characters";
  EXPECT_TRUE(Keyring::create(k, "éééééééé", k, kCheap));
}

// Such a passphrase also parses as a recovery key, but not as the right one. Unlocking must
// therefore still try it as a passphrase instead of stopping at its shape.
TEST(Keyring, PassphraseShapedLikeARecoveryKey) {
  const Key data_key = Key::random();
  const std::string passphrase = format_recovery_key(Key::random());
  const auto keyring = Keyring::create(data_key, passphrase, Key::random(), kCheap);
  ASSERT_TRUE(keyring);
  EXPECT_EQ(unlocked(*keyring, passphrase), "key " + encode_cached_key(data_key));
}

TEST(Keyring, UnlockingADefectiveKeyring) {
  const Key data_key = Key::random();
  const Key recovery = Key::random();
  const Keyring good = Keyring::create(data_key, "passphrase", recovery, kCheap).value();
  // Both helpers change one field of a copy and leave the two wrapped keys intact, so what fails
  // is the derivation, not the decryption.
  auto with_kdf = [&](KdfParams p) {
    Keyring k = good;
    k.kdf = p;
    return k;
  };
  auto with_salt = [&](std::string salt) {
    Keyring k = good;
    k.salt = std::move(salt);
    return k;
  };
  const std::string key = "key " + encode_cached_key(data_key);
  struct Case {
    const char* name;
    Keyring keyring;
    std::string by_passphrase;
  };
  // Memory is in KiB, with at least 8 per lane: two lanes need 16, so 15 is refused. 1048577 is
  // one above 1 GiB. The row with 2^24 lanes has 2^27 KiB, exactly 8 per lane, so it meets the
  // minimum; it also exceeds the memory limit, yet the thread count is what gets reported.
  const Case cases[] = {
      {"a salt that is not base64", with_salt("not base64!"), "bad salt"},
      {"a salt of 4 bytes", with_salt(base64::encode(std::string_view("salt"))), "kdf: salt is too short"},
      {"parallelism 0", with_kdf({65536, 3, 0}), "kdf params: not enough threads"},
      {"memory below 8", with_kdf({7, 1, 1}), "kdf params: memory cost is too small"},
      {"memory below 8 per lane", with_kdf({15, 1, 2}), "kdf params: memory cost is too small"},
      {"no iterations", with_kdf({8, 0, 1}), "kdf params: time cost is too small"},
      {"2^24 lanes", with_kdf({1u << 27, 1, 1u << 24}), "kdf params: too many threads"},
      {"memory above 1 GiB", with_kdf({1048577, 1, 1}), "kdf params: memory cost is too large"},
      {"more than 10 passes", with_kdf({8, 11, 1}), "kdf params: time cost is too large"},
      {"more than 16 lanes", with_kdf({1024, 1, 17}), "kdf params: too many threads"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unlocked(c.keyring, "passphrase"), c.by_passphrase) << c.name;
    // The recovery key needs neither salt nor costs, so it remains the way in when these are
    // damaged.
    EXPECT_EQ(unlocked(c.keyring, format_recovery_key(recovery)), key) << c.name << ": the recovery key still opens it";
  }
}

TEST(Keyring, WrappedKeysOpenOnlyUnderTheirKeyAndLabel) {
  const Key cipher = Key::random();
  const Key data_key = Key::random();
  const std::string text = wrap_key(cipher, passphrase_wrap_label, data_key).value();
  ASSERT_EQ(text.size(), 96u);
  ASSERT_TRUE(unwrap_key(cipher, passphrase_wrap_label, text));
  EXPECT_TRUE(*unwrap_key(cipher, passphrase_wrap_label, text) == data_key);
  // The label is bound into the wrapping, so even the right cipher key fails with the other label,
  // and one wrapped text cannot stand in for the other.
  EXPECT_FALSE(unwrap_key(cipher, recovery_wrap_label, text));
  EXPECT_FALSE(unwrap_key(Key::random(), passphrase_wrap_label, text));
  // 32 base64 characters decode to 24 bytes, which leaves no ciphertext or tag.
  EXPECT_FALSE(unwrap_key(cipher, passphrase_wrap_label, text.substr(0, 32))) << "24 bytes: nonce only";
  EXPECT_FALSE(unwrap_key(cipher, passphrase_wrap_label, "AAAA"));
  // Decoding is strict: even a newline at the end is refused.
  EXPECT_FALSE(unwrap_key(cipher, passphrase_wrap_label, text + "\n"));
  EXPECT_NE(passphrase_wrap_label, recovery_wrap_label);
}

// Runs the reference implementation's command line tool; its answer is the
// expected hash in hexadecimal.
std::string argon2_command(std::string_view password, std::string_view salt, const KdfParams& p) {
  // printf '%s' adds no newline, which would otherwise be hashed as part of the password. Both
  // values stand in single quotes in a shell command, so neither may contain one. -k takes KiB
  // like memory_kib, and -l 32 with -r gives 32 bytes as bare hexadecimal.
  const std::string command = "printf '%s' '" + std::string(password) + "' | argon2 '" + std::string(salt) +
                              "' -id -t " + std::to_string(p.iterations) + " -k " + std::to_string(p.memory_kib) +
                              " -p " + std::to_string(p.parallelism) + " -l 32 -r";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Empty when the pipe could not be opened or the command printed nothing to standard output; the
  // caller's length check catches that.
  return out;
}

// Two digits per byte, high half first, so 0x0a becomes "0a" and the length is 64 for a 32-byte
// key.
std::string hex(const Key& k) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::byte b : k.bytes()) {
    out += digits[std::to_integer<unsigned>(b) >> 4];
    out += digits[std::to_integer<unsigned>(b) & 15];
  }
  return out;
}

TEST(DeriveKey, MatchesTheArgon2Command) {
  // Holds characters of one, two and four bytes in UTF-8, to show that the derivation takes the
  // bytes as they are.
  const std::string_view password = "pässwörd 🔑 x";
  const std::string_view salt = "sixteen-byte-slt";
  const KdfParams params{256, 2, 2};
  const std::string expected = argon2_command(password, salt, params);
  // Stops here if the tool gave no hash, so a missing command is not mistaken for a wrong
  // derivation.
  ASSERT_EQ(expected.size(), 64u) << "the argon2 command (scripts/setup installs it) answered: " << expected;
  const auto key = derive_key(password, as_bytes(salt), params);
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ(hex(*key), expected);
}

}  // namespace
}  // namespace cv::sync
