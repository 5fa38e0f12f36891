// Another program's window for the end-to-end paste: one text field in a
// GTK window titled "Paste target". It says "ready" once the window is
// shown, and "received: TEXT" with the field's whole text after every change,
// so the test sees what the paste keys put in. With --wayland it is a native
// Wayland window, and it also says "focus in" and "focus out": no X client
// can tell where a native window's focus is.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

void report(GtkEditable* field, gpointer) {
  std::printf("received: %s\n", gtk_entry_get_text(GTK_ENTRY(field)));
  std::fflush(stdout);
}

gboolean say(GtkWidget*, GdkEvent*, gpointer text) {
  std::puts(static_cast<const char*>(text));
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool wayland = argc > 1 && std::strcmp(argv[1], "--wayland") == 0;
  gdk_set_allowed_backends(wayland ? "wayland" : "x11");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Paste target");
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 60);
  GtkWidget* field = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), field);
  g_signal_connect(field, "changed", G_CALLBACK(report), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (wayland) {
    g_signal_connect(window, "focus-in-event", G_CALLBACK(say), const_cast<char*>("focus in"));
    g_signal_connect(window, "focus-out-event", G_CALLBACK(say), const_cast<char*>("focus out"));
  }
  gtk_widget_show_all(window);
  std::puts("ready");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
