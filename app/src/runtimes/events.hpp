// The events the runtimes module sends its pages: each name with what it carries.
#pragma once

#include "cv/records/runtimes.hpp"
#include "dispatch/catalogue.hpp"

namespace cv::app::events {

inline constexpr Event<void> runtimes_changed{"runtimes://changed"};
inline constexpr Event<records::RuntimeJob> runtimes_job{"runtimes://job"};

}  // namespace cv::app::events
