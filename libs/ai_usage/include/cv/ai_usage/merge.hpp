// A fresh gathering of usage records merged with the previous one, so that a
// failed or skipped fetch does not wipe the figures the user last saw.
#pragma once

#include <string>
#include <vector>

#include "cv/records/ai_usage.hpp"

namespace cv::ai_usage {

using records::ProviderUsage;
using records::UsageWindow;

// The ordering of merged lists: a record fetched "live" before any other.
bool live_first(const ProviderUsage& a, const ProviderUsage& b);

// First a copy of the previous record of each provider in `keep` (in that
// order), then the fresh records; a fresh record that failed with
// "rate_limited" or "offline" and has no windows borrows the windows, the
// time and (when it has none) the plan of the previous record of its
// provider. Live records are then moved to the front, each class keeping its
// order.
std::vector<ProviderUsage> merge_usage(const std::vector<ProviderUsage>& previous, std::vector<ProviderUsage> fresh,
                                       const std::vector<std::string>& keep);

}  // namespace cv::ai_usage
