// GObject's C idioms in C++ terms, for the shell and its web view module alike.
#pragma once

#include <glib-object.h>

#include <memory>

namespace cv::shell::gtk {

// GObject "casts" are C casts in GTK's macros; these keep ours in one place. The types are
// C structs whose first member is the parent type, so the pointer conversion is exact.
template <class To, class From>
To* as(From* p) {
  return reinterpret_cast<To*>(p);
}

template <class F>
GCallback callback(F f) {
  return reinterpret_cast<GCallback>(f);
}

inline gulong connect(gpointer instance, const char* signal, GCallback handler, gpointer data,
                      GClosureNotify destroy = nullptr) {
  return g_signal_connect_data(instance, signal, handler, data, destroy, G_CONNECT_DEFAULT);
}

// Gives one reference back: g_object_unref, or the own unref of a counted type that is no GObject.
template <auto release>
struct Release {
  template <class T>
  void operator()(T* p) const noexcept {
    release(p);
  }
};

// One reference of ours (to a GObject, unless another release is named), given back when its
// holder goes: GOwned<GdkPixbuf>, GOwned<GBytes, &g_bytes_unref>.
template <class T, auto release = &g_object_unref>
using GOwned = std::unique_ptr<T, Release<release>>;

template <class T>
void delete_closure_data(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

}  // namespace cv::shell::gtk
