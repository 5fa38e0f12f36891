// The floor under the footprint figures: a program that does nothing but hold three hidden GTK
// windows with related WebKit views, each with a one-line page, as the program's windows are at
// rest. bench/footprint.py measures it on the same display, so its figures can be read against
// what the platform's web view costs by itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebView* first = nullptr;
  for (int i = 0; i < 3; ++i) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = first == nullptr ? webkit_web_view_new()
                                       : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, nullptr));
    if (first == nullptr) first = WEBKIT_WEB_VIEW(view);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_realize(window);
    gtk_widget_realize(view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>hello</p>", "about:blank");
  }
  gtk_main();
}
