// The checks every web view backend shares, and the loading of the WebKit module.
#include "web_views.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cv/file_io.hpp"
#include "cv/unique_fd.hpp"

namespace cv::shell::gtk {

// The public methods hold the checks and hand the work to the private `do_` methods, which a
// backend overrides. The address is tested before any widget exists, so a refused page leaves
// nothing to destroy.
Result<GtkWidget*> WebViews::create_view(const WebViewSpec& spec, WebPage& page) {
  // Pages never leave the app, not even the first one.
  if (!do_own_uri(spec.uri)) return fail(ErrorKind::invalid_argument, "page outside the app: " + spec.uri);
  GtkWidget* view = do_create_view(spec, page);
  // A backend reports failure as null; turned into an error here, so a caller that gets a value
  // has a real widget.
  if (view == nullptr) return fail(ErrorKind::platform, "cannot create a web view");
  return view;
}

// A null view makes this a no-op, so the backend's `do_call_event` never has to test for one.
void WebViews::call_event(GtkWidget* view, std::string_view event, std::string_view payload) {
  if (view != nullptr) do_call_event(view, event, payload);
}

void WebViews::paste(GtkWidget* view) {
  if (view != nullptr) do_paste(view);
}

void WebViews::when_drawn(GtkWidget* view, GCancellable* cancellable, std::function<void(bool drawn)> done) {
  if (view != nullptr) do_when_drawn(view, cancellable, std::move(done));
}

extern "C" {
// The module's bytes (webkit_module_image.S).
extern const unsigned char cv_shell_webkit_image_begin[];
// Declared as arrays so that each name stands for an address. Declared as pointers, the image's
// own bytes would be read as an address.
extern const unsigned char cv_shell_webkit_image_end[];
}

std::string_view web_views_build() { return CV_BUILD_ID; }

namespace {

std::string program_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("this program") : exe.string();
}

// Loads one module file and opens its views; the error says why the file could not serve.
cv::expected<std::unique_ptr<WebViews>, std::string> open_module(const std::filesystem::path& file,
                                                                 std::string_view shown, const WebViewsOptions& options,
                                                                 WebViewHost& host) {
  // Never closed: WebKit keeps threads and handlers that outlive any unloading.
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // `dlerror` may return null, and a std::string must not be built from null.
    const char* why = ::dlerror();
    return cv::unexpected(std::string(why != nullptr ? why : "cannot load"));
  }
  // Both symbols are looked up before either is called, so a library lacking one is turned down
  // without a call into it.
  auto build = reinterpret_cast<WebViewsBuild>(::dlsym(module, web_views_build_symbol));
  auto open = reinterpret_cast<OpenWebViews>(::dlsym(module, open_web_views_symbol));
  if (open == nullptr || build == nullptr) return cv::unexpected(std::string("not the web view module"));
  // Checked before anything of it runs: the classes both sides share may differ between builds.
  if (const std::string_view theirs = build(); theirs != web_views_build())
    return cv::unexpected("it is of build " + std::string(theirs) + ", but " + program_path() + " is of build " +
                          std::string(web_views_build()) + "; " + std::string(shown) +
                          " has to come from the same build as the program");
  return std::unique_ptr<WebViews>(open(options, host));
}

Result<std::unique_ptr<WebViews>> not_loaded(std::string_view tried) {
  return fail(ErrorKind::platform, "cannot load the web view module (" + std::string(tried) + ")");
}

}  // namespace

Result<std::unique_ptr<WebViews>> load_web_views(const WebViewsOptions& options, WebViewHost& host) {
  const std::string shown = program_path() + " (its web view module)";
  // The end symbol lies one past the last byte, so the difference is the size: begin at 0x1000 and
  // end at 0x1400 give 1024 bytes.
  const std::string_view image(reinterpret_cast<const char*>(cv_shell_webkit_image_begin),
                               static_cast<std::size_t>(cv_shell_webkit_image_end - cv_shell_webkit_image_begin));
  // A file only this process can reach, sealed so that nothing can change it once written.
  cv::UniqueFd fd(::memfd_create("cv_shell_webkit.so", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) return not_loaded(shown + ": memfd_create: " + cv::errno_code().message());
  if (auto ec = cv::write_all(fd.get(), image)) return not_loaded(shown + ": " + ec.message());
  // Sealing has to follow the write, since F_SEAL_WRITE blocks later ones. F_SEAL_SEAL then fixes
  // the set of seals itself. The call works only because the memfd was created with
  // MFD_ALLOW_SEALING.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return not_loaded(shown + ": sealing: " + cv::errno_code().message());
  // `dlopen` wants a path, so descriptor 7 becomes "/proc/self/fd/7". `fd` must stay open until
  // `open_module` returns; after that the loaded mappings keep the memory alive without it.
  const std::filesystem::path file = "/proc/self/fd/" + std::to_string(fd.get());
  auto opened = open_module(file, shown, options, host);
  if (!opened) return not_loaded(shown + ": " + opened.error());
  return std::move(*opened);
}

Result<std::unique_ptr<WebViews>> load_web_views(const WebViewsOptions& options, WebViewHost& host,
                                                 const std::vector<std::filesystem::path>& places) {
  std::string tried;
  // Gathers the reasons in order, as in "/a/m.so: missing; /b/m.so: not the web view module".
  auto passed_over = [&tried](const std::filesystem::path& place, std::string_view why) {
    tried += (tried.empty() ? "" : "; ") + place.string() + ": " + std::string(why);
  };
  for (const auto& place : places) {
    std::error_code ec;
    // With `ec` passed, a place that cannot be examined gives false instead of throwing, and so
    // counts as missing too.
    if (!std::filesystem::exists(place, ec)) {
      passed_over(place, "missing");
      continue;
    }
    auto opened = open_module(place, place.string(), options, host);
    // The first module that opens wins, and the reasons gathered so far are dropped.
    if (opened) return std::move(*opened);
    passed_over(place, opened.error());
  }
  return not_loaded(tried);
}

}  // namespace cv::shell::gtk
