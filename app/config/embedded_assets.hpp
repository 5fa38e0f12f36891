// The web build's files as the program carries them: each file Brotli-compressed under its
// path, the SHA-256 sources of its scripts for the page policy, and the further hashes of
// each page. The table is generated at build time from the web build's output.
#pragma once

#include <span>
#include <string_view>

namespace cv::app {

struct EmbeddedAsset {
  std::string_view path;    // "/index.html", "/assets/index-….js": begins with "/"
  std::string_view stream;  // the file, Brotli-compressed
};

enum class HashKind { script, style };

struct ScriptHash {
  HashKind kind;
  std::string_view source;  // "'sha256-" + base64 of the file's SHA-256 + "'"
};

struct PageHashes {
  std::string_view page;  // "/index.html"
  std::span<const ScriptHash> hashes;
};

struct EmbeddedAssets {
  std::span<const EmbeddedAsset> assets;  // sorted by path, bytewise, each path once
  std::span<const ScriptHash> script_hashes;
  std::span<const PageHashes> page_hashes;
};

// The program's own web files, generated from ui/ when the program is built.
const EmbeddedAssets& embedded_assets();

}  // namespace cv::app
