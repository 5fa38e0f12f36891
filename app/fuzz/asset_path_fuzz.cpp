// Any path a page can request: the lookup never crashes, never serves from beyond the table,
// always ends at the page when nothing else matches, and sends every page with its policy.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_provider.hpp"

namespace {

std::string compress(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

const cv::app::EmbeddedAssetProvider& provider() {
  static const std::string page = compress("<!doctype html><p>page</p>");
  static const std::string script = compress("console.log(1);");
  static const std::string notes = compress("<p>notes</p>");
  static const std::vector<cv::app::EmbeddedAsset> files = {
      {"/assets/index-AbC_d-1x.js", script}, {"/index.html", page}, {"/notes/index.html", notes}};
  static const cv::app::ScriptHash hash{cv::app::HashKind::script, "'sha256-x='"};
  static const std::vector<cv::app::ScriptHash> hashes{hash};
  static const cv::app::EmbeddedAssetProvider p(cv::app::EmbeddedAssets{files, hashes, {}}, "default-src 'self'");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string key = cv::app::asset_key(path);
  if (key.empty() || key[0] != '/') __builtin_trap();
  auto asset = provider().get(path);
  if (!asset) __builtin_trap();  // the page stands in for anything missing
  const bool page = asset->mime == "text/html";
  const bool has_policy = !asset->headers.empty() &&
                          asset->headers[0].second == "default-src 'self'; script-src 'self' 'sha256-x='";
  if (page != has_policy) __builtin_trap();
  if (!page && asset->bytes != "console.log(1);") __builtin_trap();
  return 0;
}
