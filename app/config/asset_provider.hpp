// The shell's view of the embedded web files: the files by path, and what a page's request
// is answered with.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_assets.hpp"
#include "cv/shell/assets.hpp"

namespace cv::app {

class EmbeddedAssetProvider final : public shell::AssetProvider {
 public:
  // `policy` is the configured content security policy; empty sends none. The table's spans
  // must outlive the provider (the generated one is static).
  EmbeddedAssetProvider(const EmbeddedAssets& table, std::string policy);

  // The file at `path` ("/index.html"), decompressed afresh on every call; none when no file
  // has that path or its stream does not decode.
  std::optional<std::string> file(std::string_view path) const;
  // Every path with its stored bytes.
  std::span<const EmbeddedAsset> list() const { return table_.assets; }
  // What a page's policy adds: every script hash, then the page's own.
  std::vector<ScriptHash> policy_hashes(std::string_view page) const;

  // A request of a page of our origin. The path (query and fragment cut off, percent-escapes
  // decoded) is tried as it is, with ".html", with "/index.html", and at last the page
  // "/index.html" stands in for it, so the page's own routes load the page. Each miss is a
  // DEBUG record. An HTML file is sent with the page policy, whichever request found it.
  std::optional<shell::Asset> get(std::string_view request_path) const override;

 private:
  EmbeddedAssets table_;  // spans over static data: cheap to hold
  std::string policy_;
};

// The table key a request path names: "/" and the path's components, without query,
// fragment, one trailing "/", empty and "." components; escapes decoded ("%41" is "A", an
// escape that is not two hex digits stays as it is). An empty path is the page.
std::string asset_key(std::string_view request_path);

// The Content-Type the file's extension gives.
std::string_view mime_type(std::string_view path);

}  // namespace cv::app
