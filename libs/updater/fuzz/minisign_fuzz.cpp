// Feeds arbitrary signature and public-key files, as an update endpoint or a
// configuration could hand them, to the minisign readers. The input is the
// file itself; it is passed base64-encoded, as the callers receive it, so the
// fuzzer explores the file's lines and fields rather than the outer base64.
// Forged files must be refused as values, and none may pass verification.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cv/base64.hpp"
#include "cv/updater/minisign.hpp"

namespace {

// A structurally sound key ("Ed", a key id, 32 key bytes) that signed nothing.
const cv::updater::PublicKey& some_key() {
  static const cv::updater::PublicKey key = [] {
    std::string raw = "Ed";
    raw += std::string(8, '\x01');
    raw += std::string(32, '\x02');
    const std::string file = "untrusted comment: fuzz key\n" + cv::base64::encode(raw) + "\n";
    auto read = cv::updater::read_public_key(cv::base64::encode(file));
    if (!read) std::abort();
    return *read;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string encoded = cv::base64::encode(file);
  (void)cv::updater::read_public_key(encoded);
  if (cv::updater::verify_package("package", encoded, some_key(), "0.9.1")) std::abort();
  return 0;
}
