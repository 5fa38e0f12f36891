/*
 * Checks that a sealed object opens only with its data key and under its own object key, and that
 * damaged envelopes are refused with the right text. Results pass through open_text, which turns
 * success and failure alike into one string, so a table of cases can compare them directly. The
 * sizes used follow from the layout: 4 header bytes, a 24-byte nonce, the ciphertext and a 16-byte
 * tag.
 */
#include <gtest/gtest.h>

#include "cv/sync/envelope.hpp"

namespace cv::sync {
namespace {

constexpr std::string_view kKey = "v1/log/0190a5e2/00000000000000000001";

// The "opened " prefix keeps a payload from passing for an error text.
std::string open_text(const Key& key, std::string_view object_key, const Bytes& envelope) {
  auto r = open_object(key, object_key, envelope);
  return r ? "opened " + std::string(as_text(*r)) : r.error().text();
}

TEST(Envelope, SealedObjectsOpenOnlyUnderTheirOwnKeys) {
  const Key data_key = Key::random();
  const auto sealed = seal_object(data_key, kKey, as_bytes("payload"));
  ASSERT_TRUE(sealed);
  // "payload" has 7 bytes and the ciphertext is as long as the plaintext: 7 + 44 = 51.
  ASSERT_EQ(sealed->size(), 7 + envelope_overhead);
  EXPECT_EQ(as_text(std::span(*sealed).first(4)), std::string_view("CV1\x01", 4));
  EXPECT_EQ(open_text(data_key, kKey, *sealed), "opened payload");
  // Only the last digit of the object key differs. The key is bound into the seal, so an object
  // moved to another place does not open, and the text is the same as for a wrong data key.
  EXPECT_EQ(open_text(data_key, "v1/log/0190a5e2/00000000000000000002", *sealed),
            "v1/log/0190a5e2/00000000000000000002: decryption failed (wrong key or tampered)");
  EXPECT_EQ(open_text(Key::random(), kKey, *sealed), std::string(kKey) + ": decryption failed (wrong key or tampered)");
  // A fresh nonce every time.
  EXPECT_NE(*seal_object(data_key, kKey, as_bytes("payload")), *sealed);
}

TEST(Envelope, MalformedEnvelopes) {
  const Key data_key = Key::random();
  const Bytes sealed = seal_object(data_key, kKey, as_bytes("payload")).value();
  auto with = [&](std::size_t at, std::byte value) {
    Bytes b = sealed;
    b[at] = value;
    return b;
  };
  const std::string key(kKey);
  struct Case {
    const char* name;
    Bytes envelope;
    std::string expected;
  };
  // The cases follow the order of the checks: at least 28 bytes and the magic, then the version in
  // byte 3, then decryption. Byte 10 lies in the nonce, 29 is the second ciphertext byte, and the
  // last byte belongs to the tag.
  const Case cases[] = {
      {"27 bytes", Bytes(sealed.begin(), sealed.begin() + 27), key + ": not a Corvantis object"},
      {"28 bytes with a correct header: no room for the tag", Bytes(sealed.begin(), sealed.begin() + 28),
       key + ": decryption failed (wrong key or tampered)"},
      {"another magic", with(0, std::byte{'X'}), key + ": not a Corvantis object"},
      {"version 2", with(3, std::byte{2}), key + ": unsupported format v2"},
      {"version 255", with(3, std::byte{255}), key + ": unsupported format v255"},
      {"a flipped nonce byte", with(10, sealed[10] ^ std::byte{1}),
       key + ": decryption failed (wrong key or tampered)"},
      {"a flipped ciphertext byte", with(29, sealed[29] ^ std::byte{0x80}),
       key + ": decryption failed (wrong key or tampered)"},
      {"a flipped tag byte", with(sealed.size() - 1, sealed.back() ^ std::byte{1}),
       key + ": decryption failed (wrong key or tampered)"},
      {"nothing at all", Bytes{}, key + ": not a Corvantis object"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_text(data_key, kKey, c.envelope), c.expected) << c.name;
}

// With no ciphertext, 28 bytes of header and nonce plus the 16-byte tag remain, and they must
// still open to an empty payload, not to an error.
TEST(Envelope, EmptyPayloadSealsTo44Bytes) {
  const Key data_key = Key::random();
  const auto sealed = seal_object(data_key, kKey, {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 44u);
  const auto opened = open_object(data_key, kKey, *sealed);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_TRUE(opened->empty());
}

}  // namespace
}  // namespace cv::sync
