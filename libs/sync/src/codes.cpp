/*
 * Converts keys and account credentials to and from text. Recovery keys and sync codes are written
 * in groups for typing, and reading them drops separators and ignores case before strict base32
 * decoding; the cached data key is strict base64 instead. Decoded key bytes are wiped once a Key
 * has been built from them.
 */
#include "cv/sync/codes.hpp"

#include "cv/base64.hpp"
#include "cv/sync/base32.hpp"

namespace cv::sync {

namespace {
constexpr std::string_view kCodePrefix = "CV1";
constexpr std::size_t kAccountChars = 16;
constexpr std::size_t kTokenBytes = 16;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The ASCII letters and digits of the text, letters in upper case.
std::string typed_chars(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_ascii_alnum(c)) out += ascii_upper(c);
  return out;
}

std::string grouped(std::string_view body, std::size_t width) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); i += width) {
    if (i) out += '-';
    out += body.substr(i, width);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// All or nothing: an odd length or a single character that is not hex gives no bytes, never part
// of a token.
Bytes token_bytes(std::string_view token) {
  if (token.size() % 2 != 0) return {};
  Bytes out;
  for (std::size_t i = 0; i < token.size(); i += 2) {
    const int hi = hex_value(token[i]);
    const int lo = hex_value(token[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<std::byte>(hi * 16 + lo));
  }
  return out;
}

cv::unexpected<SyncError> not_a_code() {
  return fail(SyncError::Invalid{"that is not a Corvantis sync code", Refusal::NotACode});
}
}  // namespace

std::string format_recovery_key(const Key& recovery_key) { return grouped(base32::encode(recovery_key.bytes()), 4); }

std::optional<Key> parse_recovery_key(std::string_view text) {
  // typed_chars() lets every digit through, so a typed 0, 1, 8 or 9 makes the decoder refuse the
  // text instead of being dropped silently.
  auto bytes = base32::decode_strict(typed_chars(text));
  if (!bytes || bytes->size() != Key::size) return std::nullopt;
  Key key(std::span<const std::byte, Key::size>(bytes->data(), Key::size));
  wipe(*bytes);
  return key;
}

// The token's 32 hex digits pack into 16 bytes, hence 26 base32 characters; with the 16 of the
// account that makes 42, or seven groups of 6 after "CV1-".
std::string format_sync_code(const Account& account) {
  std::string body;
  for (char c : account.account) body += ascii_upper(c);
  body += base32::encode(token_bytes(account.token));
  return std::string(kCodePrefix) + "-" + grouped(body, 6);
}

Result<Account> parse_sync_code(std::string_view text) {
  std::string_view chars;
  const std::string typed = typed_chars(text);
  // chars only views typed, so typed has to live until the account and token are copied out.
  chars = typed;
  if (chars.starts_with(kCodePrefix)) chars.remove_prefix(kCodePrefix.size());
  if (chars.size() <= kAccountChars) return not_a_code();
  const auto token = base32::decode_strict(chars.substr(kAccountChars));
  if (!token || token->size() != kTokenBytes) return not_a_code();
  Account out;
  // Undoes the upper case of format_sync_code(), so the result has the lower-case account and the
  // 32 hex digits that is_well_formed() asks for.
  for (char c : chars.substr(0, kAccountChars)) out.account += ascii_lower(c);
  static constexpr char hex[] = "0123456789abcdef";
  for (std::byte b : *token) {
    out.token += hex[std::to_integer<unsigned>(b) >> 4];
    out.token += hex[std::to_integer<unsigned>(b) & 15];
  }
  return out;
}

std::string encode_cached_key(const Key& data_key) { return base64::encode(data_key.bytes()); }

Result<Key> decode_cached_key(std::string_view text) {
  auto bytes = base64::decode_strict(text);
  if (!bytes) return fail(SyncError::Crypto{"bad cached key"});
  if (bytes->size() != Key::size) {
    // Bytes of the wrong length may still be key material, so they are wiped on this path too.
    wipe(*bytes);
    return fail(SyncError::Crypto{"bad cached key length"});
  }
  Key key(std::span<const std::byte, Key::size>(bytes->data(), Key::size));
  wipe(*bytes);
  return key;
}

}  // namespace cv::sync
