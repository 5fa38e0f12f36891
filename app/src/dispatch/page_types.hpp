// The TypeScript module the pages are typed by, written from the command and event catalogues
// and the records they name: the build writes it before it builds the pages.
#pragma once

#include <string>

namespace cv::app {

std::string page_types_module();

}  // namespace cv::app
