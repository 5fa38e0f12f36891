/*
 * Combines earlier provider records with newly fetched ones into one list, live records first.
 * Kept records are copied in the order of their ids, then the fresh ones are moved in, and a
 * stable sort keeps that order within both groups.
 */
#include "cv/ai_usage/merge.hpp"

#include <algorithm>

namespace cv::ai_usage {

bool live_first(const ProviderUsage& a, const ProviderUsage& b) { return a.source == "live" && b.source != "live"; }

std::vector<ProviderUsage> merge_usage(const std::vector<ProviderUsage>& previous, std::vector<ProviderUsage> fresh,
                                       const std::vector<std::string>& keep) {
  std::vector<ProviderUsage> out;
  out.reserve(keep.size() + fresh.size());
  for (const auto& id : keep) {
    const auto it = std::ranges::find(previous, id, &ProviderUsage::provider);
    if (it != previous.end()) out.push_back(*it);
  }
  for (auto& entry : fresh) {
    const bool failed_fetch = entry.error == "rate_limited" || entry.error == "offline";
    // A failed fetch keeps its error but shows the last known windows, with the as_of that belongs
    // to them; a plan it brought itself stays.
    if (failed_fetch && entry.windows.empty()) {
      const auto last = std::ranges::find_if(
          previous, [&](const ProviderUsage& p) { return p.provider == entry.provider && !p.windows.empty(); });
      if (last != previous.end()) {
        entry.windows = last->windows;
        entry.as_of = last->as_of;
        if (!entry.plan) entry.plan = last->plan;
      }
    }
    out.push_back(std::move(entry));
  }
  std::ranges::stable_sort(out, live_first);
  return out;
}

}  // namespace cv::ai_usage
