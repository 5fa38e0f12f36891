/*
 * Checks the text forms of an account, a recovery key and a cached key: a value is formatted, its
 * text is retyped or damaged, and the result is parsed back. Accepted variants must give the
 * original value again, and refusals are compared by their exact error text, except for recovery
 * keys, where only the refusal counts. The account is fixed, so its code can be spelled out; the
 * recovery key is random, so its shape and round trip are checked instead.
 */
#include <gtest/gtest.h>

#include "cv/base64.hpp"
#include "cv/sync/codes.hpp"

namespace cv::sync {
namespace {

const Account kAccount{"k3v9q2m8x7w1a0bz", "00112233445566778899aabbccddeeff"};

// Folds both outcomes into one string, so a single comparison covers account, token and error
// text.
std::string parsed(std::string_view code) {
  auto r = parse_sync_code(code);
  return r ? r->account + " " + r->token : r.error().text();
}

TEST(SyncCode, FormatAndParse) {
  const std::string code = format_sync_code(kAccount);
  // The 16 account characters and 26 token characters make 42, cut into seven groups of six
  // without regard to the border: A0BZ shares a group with the token's first two characters, AA.
  // With CV1 and seven hyphens that is 3 + 42 + 7 = 52.
  EXPECT_EQ(code, "CV1-K3V9Q2-M8X7W1-A0BZAA-ISEM2E-KVTHPC-EZVK54-ZXPO74");
  EXPECT_EQ(code.size(), 52u);
  const std::string ok = "k3v9q2m8x7w1a0bz 00112233445566778899aabbccddeeff";
  std::string no_prefix = code.substr(4);
  std::string unhyphenated;
  for (char c : code)
    if (c != '-') unhyphenated += c;
  std::string spaced = code;
  for (char& c : spaced)
    if (c == '-') c = ' ';
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::pair<const char*, std::string> cases[] = {
      {"as shown", code},
      {"in lower case", lower},
      {"with spaces for hyphens", spaced},
      {"without hyphens", unhyphenated},
      {"without its prefix", no_prefix},
      {"with blanks around it", "  " + code + "\n"},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(parsed(text), ok) << name;
  // The token comes back in lower case.
  EXPECT_EQ(parsed(format_sync_code({"abcdefghijklmnop", "00112233445566778899AABBCCDDEEFF"})),
            "abcdefghijklmnop 00112233445566778899aabbccddeeff");
}

TEST(SyncCode, Refused) {
  const std::string refused = "that is not a Corvantis sync code";
  const std::string code = format_sync_code(kAccount);
  const std::string cv1_account = format_sync_code({"cv1abcdefghijklm", "00112233445566778899aabbccddeeff"});
  // Cutting two characters leaves 24 token characters of five bits, 120 bits or 15 bytes. The
  // digits 0, 1 and 8 are fine in an account id but are not in the token's base32 alphabet (A to
  // Z, 2 to 7). In the last case the id's own CV1 passes for the prefix, which leaves 39 of the
  // needed 42 characters.
  const std::pair<const char*, std::string> cases[] = {
      {"16 letters and digits after the prefix", "CV1-K3V9Q2-M8X7W1-A0BZ"},
      {"nothing", ""},
      {"a token part of 15 bytes", code.substr(0, code.size() - 2)},
      {"a token part of 17 bytes", code + "AAAA"},
      {"a 1 in the token part", code.substr(0, code.size() - 1) + "1"},
      {"an 8 in the token part", code.substr(0, code.size() - 1) + "8"},
      {"a 0 in the token part", code.substr(0, code.size() - 1) + "0"},
      {"an account id beginning with CV1, typed without the prefix", cv1_account.substr(4)},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(parsed(text), refused) << name;
  EXPECT_EQ(parsed(cv1_account), "cv1abcdefghijklm 00112233445566778899aabbccddeeff");
}

// The formatter reports no error for such a token: it leaves the token part out, and the failure
// shows only when the shortened code is parsed.
TEST(SyncCode, TokensThatAreNotHexGiveOnlyTheAccount) {
  const std::pair<const char*, std::string> cases[] = {
      {"odd length", "00112233445566778899aabbccddeef"},
      {"not hexadecimal", "0011223344556677889gaabbccddeeff"},
  };
  for (const auto& [name, token] : cases) {
    const std::string code = format_sync_code({"k3v9q2m8x7w1a0bz", token});
    EXPECT_EQ(code, "CV1-K3V9Q2-M8X7W1-A0BZ") << name;
    EXPECT_EQ(parsed(code), "that is not a Corvantis sync code") << name;
  }
}

TEST(RecoveryKey, FormatAndForgivingParse) {
  const Key key = Key::random();
  const std::string text = format_recovery_key(key);
  // 32 bytes at five bits a character take 52 characters, here 13 groups of four with 12 hyphens
  // between them.
  ASSERT_EQ(text.size(), 64u);
  for (std::size_t i = 4; i < text.size(); i += 5) EXPECT_EQ(text[i], '-') << i;
  std::string lower = text, spaced = text, bare;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : spaced)
    if (c == '-') c = ' ';
  for (char c : text)
    if (c != '-') bare += c;
  for (const auto& typed : {text, lower, spaced, bare, " " + text + " "}) {
    const auto back = parse_recovery_key(typed);
    ASSERT_TRUE(back) << typed;
    EXPECT_TRUE(*back == key) << typed;
  }
  EXPECT_FALSE(parse_recovery_key(text.substr(0, 63)));
  EXPECT_FALSE(parse_recovery_key("correct horse battery staple"));
  EXPECT_FALSE(parse_recovery_key(""));
}

TEST(CachedKey, Texts) {
  std::array<std::byte, 32> raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::byte>(i);
  const Key key(raw);
  const std::string text = encode_cached_key(key);
  EXPECT_EQ(text, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
  auto decoded = [](std::string_view t) {
    auto r = decode_cached_key(t);
    return r ? "key " + encode_cached_key(*r) : r.error().text();
  };
  std::array<std::byte, 31> short_raw{};
  // 32 bytes encode to 44 characters ending in one "=", so 43 characters lack the padding and fail
  // as base64. The 31 bytes and the empty text decode well and fail only at the length check,
  // hence the two different errors.
  const std::pair<const char*, std::string> cases[] = {
      {"its own text", text},
      {"43 characters without padding", text.substr(0, 43)},
      {"31 bytes of valid base64", base64::encode(short_raw)},
      {"blanks around it", " " + text},
      {"nothing", ""},
  };
  const std::string expected[] = {"key " + text, "bad cached key", "bad cached key length", "bad cached key",
                                  "bad cached key length"};
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(decoded(cases[i].second), expected[i]) << cases[i].first;
}

}  // namespace
}  // namespace cv::sync
