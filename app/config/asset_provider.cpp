/*
 * Answers page requests from the table of embedded, Brotli-compressed files. asset_key reduces the
 * request path to a table key, then get tries that key and its fallbacks through file, which
 * searches the table and decompresses the match. The name that hit, rather than the request, gives
 * the MIME type and selects the hashes that page_policy adds to the configured policy.
 * Decompressed files are not cached, so repeated requests repeat the work.
 */
#include "config/asset_provider.hpp"

#include <algorithm>
#include <array>

#include "config/brotli.hpp"
#include "config/page_policy.hpp"
#include "cv/log.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::assets";
constexpr std::string_view kPage = "/index.html";

// -1 marks a character that is no hex digit, which lets percent_decode copy a malformed escape
// through unchanged.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%4" the "%" is at index 1, 1 + 2 is not below 3,
    // and it is copied as it is. "%41" gives 4 * 16 + 1 = 65, "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool ends_with_html(std::string_view path) { return path.ends_with(".html"); }

}  // namespace

std::string asset_key(std::string_view request_path) {
  // Cutting before decoding keeps an escaped "?" ("%3F") as part of the name.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  // Decoding before the split makes "%2F" separate components like a plain slash: "/a%2F/./b"
  // becomes "/a//./b" and ends as "/a/b".
  const std::string decoded = percent_decode(path);
  std::string key;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    // Without this exit, npos + 1 would wrap to 0, nothing would be removed and the loop would not
    // end.
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return key.empty() ? std::string(kPage) : key;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, as in "/v1.2/readme", and is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view ext = path.substr(dot);
  for (const auto& [e, type] : types) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

EmbeddedAssetProvider::EmbeddedAssetProvider(const EmbeddedAssets& table, std::string policy)
    : table_(table), policy_(std::move(policy)) {}

std::optional<std::string> EmbeddedAssetProvider::file(std::string_view path) const {
  // The binary search relies on the table's bytewise order. It finds the first path not below the
  // wanted one, so equality is checked separately.
  const auto it = std::lower_bound(table_.assets.begin(), table_.assets.end(), path,
                                   [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table_.assets.end() || it->path != path) return std::nullopt;
  return brotli_decode(it->stream);
}

std::vector<ScriptHash> EmbeddedAssetProvider::policy_hashes(std::string_view page) const {
  std::vector<ScriptHash> out(table_.script_hashes.begin(), table_.script_hashes.end());
  for (const auto& p : table_.page_hashes) {
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  }
  return out;
}

std::optional<shell::Asset> EmbeddedAssetProvider::get(std::string_view request_path) const {
  const std::string key = asset_key(request_path);
  // "/settings?tab=1" tries "/settings", "/settings.html", "/settings/index.html" and
  // "/index.html".
  const std::array<std::string, 4> tries{key, key + ".html", key + "/index.html", std::string(kPage)};
  for (std::size_t i = 0; i < tries.size(); ++i) {
    auto bytes = file(tries[i]);
    // A file whose stream does not decode counts as a miss too, and the next name is tried.
    if (!bytes) {
      if (i + 1 < tries.size()) {
        log::debug(kTarget, "asset not found, trying the fallback", {{"path", tries[i]}, {"fallback", tries[i + 1]}});
      } else {
        log::debug(kTarget, "asset not found", {{"path", tries[i]}});
      }
      continue;
    }
    shell::Asset asset{std::move(*bytes), std::string(mime_type(tries[i])), {}};
    // The file served decides, not the request: a page found in place of a route is a page.
    if (ends_with_html(tries[i]) && !policy_.empty()) {
      asset.headers.emplace_back("Content-Security-Policy", page_policy(policy_, policy_hashes(tries[i])));
    }
    return asset;
  }
  return std::nullopt;
}

}  // namespace cv::app
