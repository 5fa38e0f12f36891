/*
 * Tests the checking of package signatures and the reading of public key files, with keys and
 * signatures that Signer makes on the spot. The refusal cases start from a good signature and
 * spoil one thing, such as the package, the key, the trusted comment or the encoding, so the
 * expected text shows which check refused it.
 */
#include "cv/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "signer.hpp"

namespace cv::updater {
namespace {

using test::Signer;

// The exclusive or with 1 turns over the lowest bit, so the byte is sure to differ from before,
// whatever it was.
std::string flip_byte(std::string s, std::size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x01);
  return s;
}

// Base64 of a file whose decoded bytes `change` alters.
std::string altered(const std::string& file_base64, const std::function<void(std::string&)>& change) {
  // The input has to be valid base64, since the result is used without a test. Only this outer
  // layer is undone: the signature lines inside the file are base64 themselves.
  auto bytes = base64::decode_strict(file_base64);
  std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  change(text);
  return base64::encode(text);
}

TEST(Minisign, BothAlgorithmsVerifyWhenTheTrustedCommentNamesTheAnnouncedVersion) {
  const Signer signer;
  const auto key = read_public_key(signer.public_key_file());
  ASSERT_TRUE(key) << key.error().text;
  // The literal is split because a hex escape takes in every hex digit that follows, and the E of
  // "ELF" is one.
  const std::string package =
      "\x7f"
      "ELF package bytes";
  for (std::string_view algorithm : {"ED", "Ed"}) {
    EXPECT_TRUE(verify_package(package, signer.sign(package, algorithm, "version:0.9.1"), *key, "0.9.1")) << algorithm;
    // Without a comment argument the signer's default is used, which has to name 0.9.1 as well for
    // this to pass.
    EXPECT_TRUE(verify_package(package, signer.sign(package, algorithm), *key, "0.9.1")) << algorithm;
  }
  // An empty package is signed like any other.
  EXPECT_TRUE(verify_package("", signer.sign(""), *key, "0.9.1"));
}

TEST(Minisign, EveryRefusalHasItsText) {
  const Signer signer, stranger;
  const auto key = *read_public_key(signer.public_key_file());
  const std::string package(1000, 'p');
  const std::string good = signer.sign(package);
  // The separate lines let the cases below put together files with one line damaged or left out.
  const auto lines = signer.lines(package, "ED", "version:0.9.1");
  struct Case {
    std::string name;
    std::string package;
    std::string signature;
    std::string announced;
    std::string text;
  };
  // In "version:0.9.1" the last digit is at offset 12, so the altered comment reads 0.9.2. It is
  // refused as a failed verification and not as another version, because the global signature
  // covers the trusted comment. The field 0.9.10 begins with the announced 0.9.1, so a comparison
  // of prefixes would wrongly accept it.
  const Case cases[] = {
      {"a flipped byte of the package", flip_byte(package, 500), good, "0.9.1", "The signature verification failed"},
      {"a flipped byte of the legacy signature's package", flip_byte(package, 0), signer.sign(package, "Ed"), "0.9.1",
       "The signature verification failed"},
      {"another key", package, stranger.sign(package), "0.9.1",
       "The signature was created with a different key than the one provided"},
      {"a flipped trusted comment", package,
       altered(good, [](std::string& t) { t[t.find("version:0.9.1") + 12] = '2'; }), "0.9.1",
       "The signature verification failed"},
      {"a trusted comment naming no version", package, signer.sign(package, "ED", "timestamp:1\tfile:corvantis"),
       "0.9.1", unsigned_version_text()},
      {"an older package announced as newer", package, signer.sign(package, "ED", "version:0.8.0"), "0.9.1",
       other_version_text("0.8.0", "0.9.1")},
      {"a version field that only begins like the announced one", package, signer.sign(package, "ED", "version:0.9.10"),
       "0.9.1", other_version_text("0.9.10", "0.9.1")},
      {"bad base64 of the file", package, "not base64!", "0.9.1", undecodable_signature_text("not base64!")},
      {"bad base64 inside the file", package,
       base64::encode(lines.untrusted + "\n" + "!!" + lines.signature + "\n" + lines.trusted + "\n" + lines.global +
                      "\n"),
       "0.9.1", "Invalid encoding in minisign data"},
      {"three lines", package, base64::encode(lines.untrusted + "\n" + lines.signature + "\n" + lines.trusted + "\n"),
       "0.9.1", "Invalid encoding in minisign data"},
      {"no trusted comment line", package,
       base64::encode(lines.untrusted + "\n" + lines.signature + "\ncomment: version:0.9.1\n" + lines.global + "\n"),
       "0.9.1", "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    auto verified = verify_package(c.package, c.signature, key, c.announced);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().text, c.text) << c.name;
  }

  // An algorithm neither "Ed" nor "ED".
  auto raw = base64::decode_strict(lines.signature);
  std::string sig(reinterpret_cast<const char*>(raw->data()), raw->size());
  // The decoded signature begins with the two letters of its algorithm, so "ED" becomes "EX" while
  // its length and the other lines stay correct.
  sig[1] = 'X';
  const std::string other =
      base64::encode(lines.untrusted + "\n" + base64::encode(sig) + "\n" + lines.trusted + "\n" + lines.global + "\n");
  EXPECT_EQ(verify_package(package, other, key, "0.9.1").error().text, "Unexpected signature algorithm");
}

TEST(Minisign, PublicKeyFiles) {
  const Signer signer;
  EXPECT_TRUE(read_public_key(signer.public_key_file()));
  // The same "ED" that is accepted in a signature is refused in a key file.
  EXPECT_EQ(read_public_key(signer.public_key_file("ED")).error().text,
            "This signature algorithm is not supported by this implementation");
  EXPECT_EQ(read_public_key("not base64").error().text, "Invalid encoding in minisign data");
  // This file decodes properly but holds only the comment line and no key.
  EXPECT_EQ(read_public_key(base64::encode("untrusted comment: x\n")).error().text,
            "Invalid encoding in minisign data");
}

}  // namespace
}  // namespace cv::updater
