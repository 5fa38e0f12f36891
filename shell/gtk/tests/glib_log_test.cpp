/*
 * Sends messages through GLib's plain and structured logging calls and checks the level, target
 * and text each has in the program's own log.
 */
#include <gtest/gtest.h>

#include "cv/testing/log_capture.hpp"
#include "gtk_shell.hpp"

namespace cv::shell::gtk {
namespace {

TEST(ToolkitLog, GlibMessagesBecomeRecordsWithTheirLevelsAndDomains) {
  route_toolkit_log();
  route_toolkit_log();  // a second call changes nothing
  cv::testing::LogCapture log;
  g_log("Gtk", G_LOG_LEVEL_WARNING, "widget %s is gone", "main");
  // Critical arrives as ERROR, while message and info below both become INFO.
  g_log("GLib-GObject", G_LOG_LEVEL_CRITICAL, "instance of invalid type");
  g_log("WebKit", G_LOG_LEVEL_MESSAGE, "process started");
  g_log("WebKit", G_LOG_LEVEL_INFO, "cache ready");
  g_log("Gdk", G_LOG_LEVEL_DEBUG, "event");
  g_log(nullptr, G_LOG_LEVEL_WARNING, "without a domain");
  // Structured messages bypass handlers set with g_log_set_handler, so the routing must reach
  // GLib's log writer too.
  g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "MESSAGE", "structured %d", 2);
  // The whole list is compared in order, so a record written twice fails as a missing one does.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "WARN glib::Gtk widget main is gone",
                           "ERROR glib::GLib-GObject instance of invalid type",
                           "INFO glib::WebKit process started",
                           "INFO glib::WebKit cache ready",
                           "DEBUG glib::Gdk event",
                           "WARN glib::default without a domain",
                           "WARN glib::Gtk structured 2",
                       }));
}

}  // namespace
}  // namespace cv::shell::gtk
