// What makes a build a release: its version, and where it looks for the next one with the key
// that signs it. Apart from the rest of the program in one file, so that a build can make the
// programs of other releases by compiling this file again with other settings: the update tests
// install one and update it to the next.
#pragma once

#include <span>
#include <string_view>

namespace cv::app::release {

// The semantic version, e.g. "0.9.0": a literal, so also a NUL-terminated text for the crash
// handler, which may not allocate.
std::string_view version();
// The release manifest's HTTPS URLs, tried in order.
std::span<const std::string_view> update_endpoints();
// Base64 of the minisign public-key file that signs releases; empty for a build without one.
std::string_view update_pubkey();

}  // namespace cv::app::release
