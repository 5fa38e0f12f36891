// The web views, apart from the rest of the desktop backend: WebKit lives in a module of its own
// that the shell loads the first time a window needs its page. Mapping and relocating WebKit is
// most of what a start costs, and the tray and the hotkeys need none of it.
// Only this header is shared by the shell and the module, so it names no WebKit type.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/shell/assets.hpp"
#include "cv/shell/command.hpp"
#include "cv/shell/error.hpp"

namespace cv::shell::gtk {

// What the views ask of the shell that holds them. UI thread.
class WebViewHost {
 public:
  // The file the app serves for a path of its own origin; none answers "not found".
  virtual std::optional<Asset> asset(std::string_view path) = 0;
  // A WebDriver session closed a view: the program ends with the session.
  virtual void automation_closed() = 0;

 protected:
  ~WebViewHost() = default;
};

// What one view tells the window that holds it. UI thread.
class WebPage {
 public:
  // A message the page posted, as text ("" for anything but a string). `reply` takes the answer
  // on the UI thread, once.
  virtual void page_message(std::string origin, std::string text, std::function<void(const Answer&)> reply) = 0;
  // A new document started loading: it has to say again that it is ready.
  virtual void load_started() = 0;

 protected:
  ~WebPage() = default;
};

struct WebViewsOptions {
  std::string scheme;    // the app's own, "app"
  std::string origin;    // the origin of the app's pages, "app://localhost"
  std::string app_name;  // what a WebDriver session is told
  bool automation = false;
};

struct WebViewSpec {
  std::string uri;     // the page it loads at once
  std::string script;  // runs before the page's own scripts
  bool drag_drop_enabled = true;
};

class WebViews {
 public:
  virtual ~WebViews() = default;

  // A view for a window's page, loading it at once. The window's container takes the widget; the
  // page lives until the widget is destroyed.
  Result<GtkWidget*> create_view(const WebViewSpec& spec, WebPage& page);
  // Calls the page's event function with the name and payload as its arguments.
  void call_event(GtkWidget* view, std::string_view event, std::string_view payload);
  // Pastes the clipboard where the view's focus is, as the paste key does.
  void paste(GtkWidget* view);
  // Calls `done(true)` once the page has drawn a frame while its view is shown, or `done(false)`
  // once that cannot be told any more (the page went, the call failed). After `cancellable` is
  // cancelled `done` is never called.
  void when_drawn(GtkWidget* view, GCancellable* cancellable, std::function<void(bool drawn)> done);

 private:
  virtual GtkWidget* do_create_view(const WebViewSpec& spec, WebPage& page) = 0;
  virtual void do_call_event(GtkWidget* view, std::string_view event, std::string_view payload) = 0;
  virtual void do_paste(GtkWidget* view) = 0;
  virtual void do_when_drawn(GtkWidget* view, GCancellable* cancellable, std::function<void(bool)> done) = 0;
  virtual bool do_own_uri(std::string_view uri) const = 0;
};

// The module's entry point, looked up by this name; it returns a new WebViews for the host.
using OpenWebViews = WebViews* (*)(const WebViewsOptions& options, WebViewHost& host);
inline constexpr const char* open_web_views_symbol = "cv_shell_open_web_views";
// The build the module comes from (CV_BUILD_ID, the same text in the shell of that build): a
// module of another build would share no promise about the classes above.
using WebViewsBuild = const char* (*)();
inline constexpr const char* web_views_build_symbol = "cv_shell_web_views_build";
// This program's build, as the module must name it.
std::string_view web_views_build();

// Loads the module the program carries inside itself (from memory, through a sealed memfd) and
// opens the views. A module that does not load, or is not of this build, is an error saying
// why; it is loaded once and never unloaded, since WebKit cannot be.
Result<std::unique_ptr<WebViews>> load_web_views(const WebViewsOptions& options, WebViewHost& host);
// The same from module files, tried in order: an error names each with the reason it was passed
// over.
Result<std::unique_ptr<WebViews>> load_web_views(const WebViewsOptions& options, WebViewHost& host,
                                                 const std::vector<std::filesystem::path>& places);

}  // namespace cv::shell::gtk
