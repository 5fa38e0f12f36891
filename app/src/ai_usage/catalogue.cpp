// The rows of the catalogues of commands and events that belong to the AI-usage module.
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "ai_usage/events.hpp"
#include "cv/records/ai_usage.hpp"

namespace cv::app {

CatalogueRows ai_usage_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  return {
      {
          {"ai_usage_get", {state}, M::Sync, answer<AiUsageView>},
          {"ai_usage_refresh", {handle}, M::AsyncPool, answer<AiUsageView>},
          {"ai_set_tray", {handle, boolean("enabled")}, M::Sync, nothing},
          {"ai_set_ring", {handle, opt_record<RingChoice>("choice")}, M::Sync, nothing},
          {"ai_set_claude_keychain", {handle, boolean("on")}, M::Sync, nothing},
      },
      {event(events::ai_usage)},
  };
}

}  // namespace cv::app
