// Feeds arbitrary bytes, as an update endpoint's answer, to the release
// manifest reader and the version order. Anything may be refused, nothing may
// end the process, and an accepted manifest names a version that reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cv/json/value.hpp"
#include "cv/updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto document = cv::json::parse(body);
  if (!document) return 0;
  if (auto manifest = cv::updater::read_manifest(std::move(*document))) {
    if (!cv::updater::SemVer::parse(manifest->version)) std::abort();
  }
  return 0;
}
