// GLib's structured log writer for this process: every message of GLib, GTK, WebKit and the
// other GLib-based libraries becomes a cv::log record with its level, under the target
// "glib::<domain>", instead of a line on standard error that nobody sees.
#include <mutex>
#include <string>

#include "cv/log.hpp"
#include "gtk_shell.hpp"

namespace cv::shell::gtk {

namespace {

cv::log::Level level_of(GLogLevelFlags flags) {
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) return cv::log::Level::Error;
  if ((flags & G_LOG_LEVEL_WARNING) != 0) return cv::log::Level::Warn;
  if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return cv::log::Level::Info;
  return cv::log::Level::Debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) noexcept {
  std::string_view domain = "default";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    // A length of -1 marks a NUL-terminated text; other values are byte counts.
    auto text = [&] {
      const auto* value = static_cast<const char*>(fields[i].value);
      if (value == nullptr) return std::string_view{};
      return fields[i].length < 0 ? std::string_view(value)
                                  : std::string_view(value, static_cast<std::size_t>(fields[i].length));
    };
    if (key == "GLIB_DOMAIN") domain = text();
    else if (key == "MESSAGE") message = text();
  }
  const std::string target = "glib::" + std::string(domain);
  const cv::log::Level level = level_of(flags);
  if (cv::log::enabled(level, target)) cv::log::write(level, target, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_toolkit_log() {
  // GLib takes one writer per process, and only before anything has logged.
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(&write_record, nullptr, nullptr); });
}

}  // namespace cv::shell::gtk
