// The checks every web view backend shares, and the loading of the WebKit module.
#include "web_views.hpp"

#include <dlfcn.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cv::shell::gtk {

Result<GtkWidget*> WebViews::create_view(const WebViewSpec& spec, WebPage& page) {
  // Pages never leave the app, not even the first one.
  if (!do_own_uri(spec.uri)) return fail(ErrorKind::invalid_argument, "page outside the app: " + spec.uri);
  GtkWidget* view = do_create_view(spec, page);
  if (view == nullptr) return fail(ErrorKind::platform, "cannot create a web view");
  return view;
}

void WebViews::call_event(GtkWidget* view, std::string_view event, std::string_view payload) {
  if (view != nullptr) do_call_event(view, event, payload);
}

void WebViews::paste(GtkWidget* view) {
  if (view != nullptr) do_paste(view);
}

namespace {

// Beside the program as the build and a package put it; the build's own path serves the
// build's test programs, which live in other folders.
std::vector<std::filesystem::path> module_places() {
  std::vector<std::filesystem::path> places;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) places.push_back(exe.parent_path() / CV_SHELL_WEBKIT_FILE_NAME);
  const std::filesystem::path built = CV_SHELL_WEBKIT_BUILD_PATH;
  if (places.empty() || places.front() != built) places.push_back(built);
  return places;
}

}  // namespace

Result<std::unique_ptr<WebViews>> load_web_views(const WebViewsOptions& options, WebViewHost& host) {
  return load_web_views(options, host, module_places());
}

Result<std::unique_ptr<WebViews>> load_web_views(const WebViewsOptions& options, WebViewHost& host,
                                                 const std::vector<std::filesystem::path>& places) {
  std::string tried;
  auto passed_over = [&tried](const std::filesystem::path& place, std::string_view why) {
    tried += (tried.empty() ? "" : "; ") + place.string() + ": " + std::string(why);
  };
  for (const auto& place : places) {
    std::error_code ec;
    if (!std::filesystem::exists(place, ec)) {
      passed_over(place, "missing");
      continue;
    }
    // Never closed: WebKit keeps threads and handlers that outlive any unloading.
    void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      passed_over(place, why != nullptr ? why : "cannot load");
      continue;
    }
    auto open = reinterpret_cast<OpenWebViews>(::dlsym(module, open_web_views_symbol));
    if (open == nullptr) {
      passed_over(place, "not the web view module");
      continue;
    }
    return std::unique_ptr<WebViews>(open(options, host));
  }
  return fail(ErrorKind::platform, "cannot load the web view module (" + tried + ")");
}

}  // namespace cv::shell::gtk
