// Where the sync service is and how its URLs are spelled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cv::sync {

// The maker's service has no address yet; this one can never resolve, so an
// unconfigured program fails plainly instead of talking to a stranger.
// CV_SYNC_URL points the program at a real service.
inline constexpr std::string_view builtin_sync_url = "https://sync.corvantis.invalid";

// CV_SYNC_URL when it is set, UTF-8 and not only white space (returned
// untrimmed), else the built-in endpoint.
std::string sync_base_url();
// Whether `base` is a service at all: the built-in endpoint is none.
inline bool is_sync_service(std::string_view base) { return base != builtin_sync_url; }
// What a build without a service says when asked to talk to one.
inline constexpr std::string_view kNoSyncServiceText = "this build has no sync service: set CV_SYNC_URL";
// The same choice for a given value of the variable (none when unset).
std::string choose_base_url(std::optional<std::string_view> variable);

// The base without any of its trailing '/'.
std::string_view without_trailing_slashes(std::string_view base);

// The application/x-www-form-urlencoded byte serializer: ASCII letters,
// digits and "*-._" stay, a space becomes "+", every other byte "%XX".
std::string form_urlencoded(std::string_view text);

// The objects URL, '/', then the key's segments each encoded, so the key's
// own '/' separators (and empty segments) survive exactly.
std::string object_url(std::string_view objects_url, std::string_view key);
// The objects URL with the query "prefix=..." and, given one, "&start_after=...".
std::string listing_url(std::string_view objects_url, std::string_view prefix,
                        std::optional<std::string_view> start_after);

}  // namespace cv::sync
