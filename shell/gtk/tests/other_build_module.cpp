// A web view module of another build, as a program would meet one left beside it by an older
// install: both entry points are there, and its build is not the program's. Opening its views
// would be a fault, so the test fails should it ever be reached.
#include <cstdlib>

namespace cv::shell::gtk {
class WebViews;
class WebViewHost;
struct WebViewsOptions;
}  // namespace cv::shell::gtk

extern "C" __attribute__((visibility("default"))) const char* cv_shell_web_views_build() { return "0.0.1+other"; }

extern "C" __attribute__((visibility("default"))) cv::shell::gtk::WebViews* cv_shell_open_web_views(
    const cv::shell::gtk::WebViewsOptions&, cv::shell::gtk::WebViewHost&) {
  std::abort();
}
