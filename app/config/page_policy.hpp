// The Content-Security-Policy header value a page is served with.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/embedded_assets.hpp"

namespace cv::app {

// The configured policy with the page's hashes added: when there is a script hash, the
// script-src directive (made when missing) holds 'self' and every script hash, and likewise
// style-src with the style hashes. Other directives stay as configured; directives are
// written back as "name source source", separated by "; ".
std::string page_policy(std::string_view configured, std::span<const ScriptHash> hashes);

}  // namespace cv::app
