// Feeds arbitrary bytes to what sync reads from outside: the service's answers
// and sealed objects, keyring.json, and the texts people type (sync code,
// recovery key) or the credential store holds (cached key). Nothing may crash;
// what the strict base32 decoder accepts must be the one spelling of its
// bytes, and a parsed sync code must format back to a code that parses to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cv/sync/base32.hpp"
#include "cv/sync/codes.hpp"
#include "cv/sync/envelope.hpp"
#include "cv/sync/keyring.hpp"
#include "cv/sync/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cv::sync;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = base32::decode_strict(text)) {
    if (base32::encode(*bytes) != text) std::abort();
  }
  if (auto account = parse_sync_code(text)) {
    auto again = parse_sync_code(format_sync_code(*account));
    if (!again || !(*again == *account)) std::abort();
  }
  (void)parse_recovery_key(text);
  (void)decode_cached_key(text);
  (void)cv::json::from_json<Listing>(text);
  (void)cv::json::from_json<Account>(text);
  (void)cv::json::from_json<Snapshot>(text);
  if (auto keyring = cv::json::from_json<Keyring>(text)) {
    // Only the recovery way: a passphrase would run the key derivation.
    (void)keyring->unlock(format_recovery_key(Key()));
  }
  static const Key key;
  (void)open_object(key, "v1/x", std::as_bytes(std::span(data, size)));
  return 0;
}
