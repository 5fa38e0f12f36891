/*
 * Returns the release's version, update endpoints and public key straight from build-time
 * constants, with no checks.
 */
#include "config/release.hpp"

#include "config/update_settings.hpp"

namespace cv::app::release {

std::string_view version() { return CV_RELEASE_VERSION; }

std::span<const std::string_view> update_endpoints() { return update_settings::kEndpoints; }

std::string_view update_pubkey() { return update_settings::kPubkey; }

}  // namespace cv::app::release
