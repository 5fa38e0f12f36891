// Global shortcuts through keybinder: passive key grabs on the X server.
#include <gdk/gdkx.h>
#include <keybinder.h>

#include "gtk_shell.hpp"

namespace cv::shell::gtk {

GtkShortcuts::~GtkShortcuts() {
  for (auto& [accel, binding] : bindings_) keybinder_unbind_all(binding->keystring.c_str());
}

Result<> GtkShortcuts::register_shortcut(std::string_view accelerator, ShortcutHandler handler) {
  return ui_->call([&]() -> Result<> {
    auto keystring = keybinder_accelerator(accelerator);
    if (!keystring) return fail(ErrorKind::shortcut_refused, std::string(accelerator) + ": not understood");
    if (bindings_.contains(accelerator)) {
      return fail(ErrorKind::shortcut_refused, std::string(accelerator) + ": already registered");
    }
    auto binding = std::make_unique<Binding>(Binding{*keystring, std::move(handler)});
    // keybinder reports presses only: X11 passive grabs give it no release of the combination.
    if (!keybinder_bind(binding->keystring.c_str(), &GtkShortcuts::on_key, binding.get())) {
      return fail(ErrorKind::shortcut_refused, std::string(accelerator) + ": the combination is taken");
    }
    // The grab is a request on our display connection: wait until the X server has it, so
    // the shortcut works the moment registering returns.
    gdk_display_sync(gdk_display_get_default());
    bindings_.emplace(std::string(accelerator), std::move(binding));
    return {};
  });
}

Result<> GtkShortcuts::unregister(std::string_view accelerator) {
  return ui_->call([&]() -> Result<> {
    auto it = bindings_.find(accelerator);
    if (it == bindings_.end()) return fail(ErrorKind::shortcut_missing, std::string(accelerator));
    keybinder_unbind_all(it->second->keystring.c_str());
    bindings_.erase(it);
    return {};
  });
}

Result<> GtkShortcuts::unregister_all() {
  return ui_->call([&]() -> Result<> {
    for (auto& [accel, binding] : bindings_) keybinder_unbind_all(binding->keystring.c_str());
    bindings_.clear();
    return {};
  });
}

void GtkShortcuts::on_key(const char*, void* data) noexcept {
  auto* binding = static_cast<Binding*>(data);
  if (binding->handler) binding->handler(ShortcutState::pressed);
}

Result<GlobalShortcuts*> GtkShell::do_add_global_shortcuts() {
  return ui()->call([&]() -> Result<GlobalShortcuts*> {
    if (shortcuts_) return shortcuts_.get();
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
      return fail(ErrorKind::service_unavailable, "global shortcuts (they need an X11 display)");
    }
    keybinder_init();
    shortcuts_ = std::make_unique<GtkShortcuts>(ui());
    return shortcuts_.get();
  });
}

GlobalShortcuts* GtkShell::do_global_shortcuts() {
  return ui()->call([&]() -> Result<GlobalShortcuts*> { return shortcuts_.get(); }).value_or(nullptr);
}

}  // namespace cv::shell::gtk
