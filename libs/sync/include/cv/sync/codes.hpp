// The texts that carry keys and credentials between people and devices: the
// recovery key shown once at set-up, the sync code another device joins with,
// and the data key as cached in the OS credential store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cv/sync/error.hpp"
#include "cv/sync/key.hpp"
#include "cv/sync/records.hpp"

namespace cv::sync {

// Base32 of the 32 bytes in 13 groups of 4 joined by "-" (64 characters).
std::string format_recovery_key(const Key& recovery_key);
// Forgiving of how people type: only ASCII letters and digits count, in either
// case; none unless they decode to exactly 32 bytes.
std::optional<Key> parse_recovery_key(std::string_view text);

// "CV1-" and the upper-cased account id followed by base32 of the token's 16
// bytes, in groups of 6 joined by "-". A token that is not hexadecimal of even
// length contributes nothing (and the code then does not parse).
std::string format_sync_code(const Account& account);
// As forgiving as parse_recovery_key; the prefix may be left out. Every defect
// is Invalid "that is not a Corvantis sync code".
Result<Account> parse_sync_code(std::string_view text);

// Standard base64 of the 32 bytes (44 characters).
std::string encode_cached_key(const Key& data_key);
// Crypto "bad cached key" (not strict base64) or "bad cached key length".
Result<Key> decode_cached_key(std::string_view text);

}  // namespace cv::sync
