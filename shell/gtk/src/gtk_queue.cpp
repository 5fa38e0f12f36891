// The shared UI queue, drained by the GLib main loop: a job landing in an empty queue adds one
// idle source, which runs everything queued by then.
#include "gtk_shell.hpp"

namespace cv::shell::gtk {

void attach_to_main_loop(const std::shared_ptr<UiQueue>& queue) {
  std::weak_ptr<UiQueue> weak = queue;
  queue->set_wake([weak] {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) noexcept -> gboolean {
          if (auto q = static_cast<std::weak_ptr<UiQueue>*>(data)->lock()) q->drain();
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<UiQueue>(weak),
        [](gpointer data) noexcept { delete static_cast<std::weak_ptr<UiQueue>*>(data); });
  });
}

}  // namespace cv::shell::gtk
