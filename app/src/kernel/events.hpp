// The events the program itself sends its pages: each name with what it carries.
#pragma once

#include "cv/records/app.hpp"
#include "dispatch/catalogue.hpp"

namespace cv::app::events {

inline constexpr Event<records::LanguageInfo> ui_language{"ui://language"};

}  // namespace cv::app::events
