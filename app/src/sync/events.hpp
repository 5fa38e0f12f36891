// The events the sync module sends its pages: each name with what it carries.
#pragma once

#include "cv/records/sync.hpp"
#include "dispatch/catalogue.hpp"

namespace cv::app::events {

inline constexpr Event<records::SyncStatus> sync_status{"sync://status"};

}  // namespace cv::app::events
