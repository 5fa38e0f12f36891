// The events the system monitor module sends its pages: each name with what it carries.
#pragma once

#include "cv/records/sysmon.hpp"
#include "dispatch/catalogue.hpp"

namespace cv::app::events {

inline constexpr Event<records::SysmonView> sysmon_settings{"sysmon://settings"};

}  // namespace cv::app::events
