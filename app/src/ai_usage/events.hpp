// The events the AI-usage module sends its pages: each name with what it carries.
#pragma once

#include "cv/records/ai_usage.hpp"
#include "dispatch/catalogue.hpp"

namespace cv::app::events {

inline constexpr Event<records::AiUsageView> ai_usage{"ai://usage"};

}  // namespace cv::app::events
