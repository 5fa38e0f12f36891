// Waiting on a private GMainContext for a D-Bus answer that a person gives: a dialog may stay
// open for minutes, so the wait has a limit and gives way to whatever else ends it.
#pragma once

#include <glib.h>

#include <chrono>

namespace cv::platform::linux_desktop {

// Runs `context` until `finished()` answers true or `limit` has passed; answers whether the limit
// ran out first. Whatever makes `finished()` true from another thread must wake the context.
template <class Finished>
bool iterate_until(GMainContext* context, std::chrono::milliseconds limit, Finished&& finished) {
  bool timed_out = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
  g_source_set_callback(
      timer,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out, nullptr);
  g_source_attach(timer, context);
  while (!finished() && !timed_out) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return timed_out;
}

}  // namespace cv::platform::linux_desktop
