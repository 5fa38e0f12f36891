// The events the updater module sends its pages: each name with what it carries.
#pragma once

#include "cv/records/updater.hpp"
#include "dispatch/catalogue.hpp"

namespace cv::app::events {

inline constexpr Event<records::UpdateInfo> update_status{"update://status"};

}  // namespace cv::app::events
