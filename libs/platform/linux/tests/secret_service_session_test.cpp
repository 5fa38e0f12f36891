/*
 * Checks how a session key is agreed, how secrets are sealed and opened with it, and how a secret
 * is picked out of a keyring's answer. Two key exchanges in one process play both ends, so no
 * running keyring is needed. Each side derives the key from the other's public key, and that key
 * then goes to seal_secret and open_secret; no key at all means a plain session. Opening needs the
 * parameters made by the same seal, as they carry the IV. SecretSession joins a key to a session
 * path and is tested against hand-built answers.
 */
#include "cv/platform/linux/secret_service_session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::platform::linux_desktop {
namespace {

// Both ends of a key agreement arrive at one key, and a secret sealed by one
// opens at the other.
TEST(SecretServiceSession, TwoSidesAgreeOnAKeyAndASealedSecretOpensWithIt) {
  const DhKeyExchange program;
  const DhKeyExchange service;
  auto ours = program.derive(service.public_key());
  auto theirs = service.derive(program.public_key());
  ASSERT_TRUE(ours && theirs);
  EXPECT_EQ(*ours, *theirs);
  // 128 bytes are 1024 bits, the size of the group's numbers.
  EXPECT_EQ(program.public_key().size(), 128u);

  // The lengths 0, 16 and 32 lie on block borders, where padding still adds a block: even the
  // empty secret must seal to something that differs from it. The last text has characters of
  // several bytes, so its byte count is not its character count.
  for (const std::string secret : {"", "0123456789abcdef", "0123456789abcdef0123456789abcdef", "ünïcödé ✓"}) {
    const SealedSecret sealed = seal_secret(*ours, secret);
    EXPECT_EQ(sealed.parameters.size(), 16u);
    EXPECT_EQ(sealed.value.size() % 16, 0u) << "padded to whole blocks";
    EXPECT_NE(std::string(sealed.value.begin(), sealed.value.end()), secret);
    auto opened = open_secret(*theirs, sealed.parameters, sealed.value);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, secret);
  }
  EXPECT_NE(seal_secret(*ours, "same").value, seal_secret(*ours, "same").value) << "each seal has its own IV";
}

// A variable-time exponentiation with the secret exponent would let its timing tell the
// exponent's bits.
TEST(SecretServiceSession, TheSecretExponentIsUsedInConstantTimeOnly) {
  DhKeyExchange ours, theirs;
  EXPECT_TRUE(ours.secret_is_constant_time());
  auto key = ours.derive(theirs.public_key());
  ASSERT_TRUE(key) << key.error();
  // Asked again after the derivation, so that a setting lost while the key is computed would show.
  EXPECT_TRUE(ours.secret_is_constant_time());
}

// Without a key there is no IV to carry, so the parameters stay empty and the value is the
// secret's own bytes.
TEST(SecretServiceSession, APlainSessionCarriesTheSecretAsItIs) {
  const SealedSecret sealed = seal_secret(std::nullopt, "token");
  EXPECT_TRUE(sealed.parameters.empty());
  EXPECT_EQ(std::string(sealed.value.begin(), sealed.value.end()), "token");
  EXPECT_EQ(open_secret(std::nullopt, {}, sealed.value).value_or("?"), "token");
}

TEST(SecretServiceSession, APeerKeyAnyoneCouldGuessOrThatIsNoNumberIsRefused) {
  const DhKeyExchange program;
  std::vector<std::uint8_t> prime_minus_one(128, 0xff);  // the group's prime ends in ...ffffffff
  prime_minus_one.back() = 0xfe;
  // A peer key of 0 or 1 gives a shared value of 0 or 1 whatever the secret exponent is. 128 bytes
  // of 0xff are the largest 1024-bit number, hence above the prime, and 129 bytes are longer than
  // the group's numbers.
  const std::vector<std::vector<std::uint8_t>> cases = {
      {}, {0}, {1}, std::vector<std::uint8_t>(128, 0xff), prime_minus_one, std::vector<std::uint8_t>(129, 0x01)};
  for (const auto& peer : cases) {
    auto key = program.derive(peer);
    ASSERT_FALSE(key) << "a peer key of " << peer.size() << " bytes";
    EXPECT_EQ(key.error(), "the keyring sent a malformed session key");
  }
  // A single byte is enough: short keys are refused for their value, not for their length.
  EXPECT_TRUE(program.derive(std::vector<std::uint8_t>{2}));
}

TEST(SecretServiceSession, ASealedSecretThatDoesNotOpenSaysWhy) {
  const DhKeyExchange program;
  const DhKeyExchange service;
  const SessionKey key = *program.derive(service.public_key());
  // A key agreed with a third, temporary exchange, so it differs from the one that seals below.
  const SessionKey other = *service.derive(DhKeyExchange().public_key());
  // The 20 characters are padded to 32 bytes. Cutting one leaves 31, which is not whole blocks; an
  // empty value is refused with the same reason although 0 divides by 16.
  const SealedSecret sealed = seal_secret(key, "0123456789abcdef0123");
  struct Case {
    std::string name;
    SessionKey key;
    std::vector<std::uint8_t> parameters;
    std::vector<std::uint8_t> value;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no IV", key, {}, sealed.value, "the keyring's secret has no valid IV"},
      {"a short IV", key, std::vector<std::uint8_t>(8), sealed.value, "the keyring's secret has no valid IV"},
      {"no value", key, sealed.parameters, {}, "the keyring's secret is not whole blocks"},
      {"a cut value", key, sealed.parameters, std::vector<std::uint8_t>(sealed.value.begin(), sealed.value.end() - 1),
       "the keyring's secret is not whole blocks"},
      {"another key", other, sealed.parameters, sealed.value,
       "the keyring's secret does not open with the session key"},
  };
  for (const auto& c : cases) {
    auto opened = open_secret(c.key, c.parameters, c.value);
    // Another key may, once in a while, leave valid padding: then it opens to other bytes.
    if (c.name == "another key" && opened) {
      // A wrong key leaves a last byte of 1, which is valid padding, about once in 256 tries, and
      // the keys are new on every run.
      EXPECT_NE(*opened, "0123456789abcdef0123");
      continue;
    }
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
}

// Builds an answer that maps the item's path to its secret, or an empty map when the secret is
// null. The @ takes a ready value, and a floating one is taken over by the builder. The caller
// owns the returned reference and must release it.
GVariant* answer_of(const char* item, GVariant* secret) {
  GVariantBuilder secrets;
  g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
  if (secret != nullptr) g_variant_builder_add(&secrets, "{o@(oayays)}", item, secret);
  return g_variant_ref_sink(g_variant_new("(a{o(oayays)})", &secrets));
}

TEST(SecretServiceSession, AGetSecretsAnswerGivesTheItemsTextOrAPlainReason) {
  const DhKeyExchange program;
  const SecretSession session{"/org/freedesktop/secrets/session/1", *program.derive(DhKeyExchange().public_key())};
  // Shares the first session's key, so only the differing session path can cause the refusal.
  const SecretSession other_session{"/org/freedesktop/secrets/session/2", session.key};
  const std::string item = "/org/freedesktop/secrets/collection/login/7";
  // These two bytes are not valid UTF-8. They seal and open like others, so the refusal comes from
  // the check of the opened text.
  const SealedSecret not_text = seal_secret(session.key, "\xff\xfe");
  struct Case {
    std::string name;
    GVariant* answer;
    std::string result;
  };
  auto text_of = [](const cv::expected<std::optional<std::string>, std::string>& r) {
    if (!r) return "error " + r.error();
    return *r ? "secret " + **r : std::string("none");
  };
  const std::vector<Case> cases = {
      {"the item's secret", answer_of(item.c_str(), session.seal("token")), "secret token"},
      {"no secret for the item", answer_of(item.c_str(), nullptr), "none"},
      {"another item's secret", answer_of("/org/freedesktop/secrets/collection/login/8", session.seal("x")), "none"},
      {"sealed for another session", answer_of(item.c_str(), other_session.seal("token")),
       "error the keyring sealed the secret for another session"},
      {"bytes that are not text",
       answer_of(item.c_str(), g_variant_new("(o@ay@ays)", session.path.c_str(),
                                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, not_text.parameters.data(),
                                                                       not_text.parameters.size(), 1),
                                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, not_text.value.data(),
                                                                       not_text.value.size(), 1),
                                             "text/plain")),
       "error the entry's secret is not text"},
      {"an answer of another type", g_variant_ref_sink(g_variant_new("(s)", "nope")),
       "error the keyring's answer is not a list of secrets"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(session.secret_of(c.answer, item)), c.result) << c.name;
    // The table owns its answers, and each is used by one row only, so it is released here once
    // its result has been compared.
    g_variant_unref(c.answer);
  }
  // Kept out of the table because the loop releases each row's answer, and g_variant_unref does
  // not accept null.
  EXPECT_EQ(text_of(session.secret_of(nullptr, item)), "error the keyring's answer is not a list of secrets");
}

}  // namespace
}  // namespace cv::platform::linux_desktop
