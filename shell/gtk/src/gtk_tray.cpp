// Tray icons: AppIndicator items with GTK menus, exported over D-Bus by libayatana.
//
// AppIndicator has no tooltip: the tooltip becomes the indicator's title and the icon's
// description, which hosts show or read out instead. The title becomes the label beside the
// icon. An AppIndicator host opens the menu on any click, so the left-click flag changes
// nothing here.
#include <unistd.h>

#include "gtk_shell.hpp"

namespace cv::shell::gtk {

void destroy_menu(GtkWidget* menu) noexcept {
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

namespace {

void drop_icon_file(const std::string& file) {
  if (!file.empty()) (void)::unlink(file.c_str());
}

}  // namespace

Result<std::string> GtkShell::write_tray_icon(TrayEntry& tray, const RgbaImage& image) {
  // AppIndicator takes icons as files, so the pixels become a PNG in our private folder; a new
  // name each time because tray hosts cache icons by name.
  auto dir = private_runtime_dir(options_.app_identifier, process_env());
  if (!dir) return cv::unexpected(dir.error());
  const std::string name = "tray-" + tray.id + "-" + std::to_string(++tray.icon_serial);
  const GOwned<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                          static_cast<int>(image.width), static_cast<int>(image.height),
                                                          static_cast<int>(image.width * 4), nullptr, nullptr));
  GError* error = nullptr;
  const std::string file = (*dir / (name + ".png")).string();
  const gboolean saved = gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr);
  const GOwned<GError, &g_error_free> failure(error);
  if (!saved) return fail(ErrorKind::io, failure ? failure->message : "cannot save tray icon");
  return file;
}

// The new picture under its new name; the file of the one it replaces goes, so that an icon
// redrawn every minute leaves one file behind, not one per minute. Every hand-over is announced
// to the tray host as a new icon, which it fetches and redraws, so the same pixels again are not
// handed over.
Result<> GtkShell::show_tray_icon(TrayEntry& tray, const RgbaImage& image) {
  const RgbaImage& shown = tray.icon_image;
  if (!tray.icon_file.empty() && shown.width == image.width && shown.height == image.height &&
      shown.pixels == image.pixels)
    return {};
  auto file = write_tray_icon(tray, image);
  if (!file) return cv::unexpected(file.error());
  // The description goes with the picture it describes; the tooltip's later figures reach the
  // host through the title.
  app_indicator_set_icon_full(tray.indicator.get(), file->c_str(), tray.tooltip.c_str());
  drop_icon_file(std::exchange(tray.icon_file, std::move(*file)));
  tray.icon_image = image;
  return {};
}

void GtkShell::on_tray_activate(GtkMenuItem* item, gpointer data) noexcept {
  auto* ref = static_cast<TrayItemRef*>(data);
  TrayEntry& tray = *ref->tray;
  if (tray.setting_check) return;
  if (auto it = tray.checks.find(ref->item_id); it != tray.checks.end()) {
    // GTK flipped the mark already; the app decides what it shows.
    tray.setting_check = true;
    gtk_check_menu_item_set_active(as<GtkCheckMenuItem>(item), tray.checked[ref->item_id]);
    tray.setting_check = false;
  }
  if (tray.on_click) tray.on_click(ref->item_id);
}

void GtkShell::append_items(TrayEntry& tray, GtkWidget* shell_menu, const std::vector<TrayItem>& items) {
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    std::string id;
    bool clicks = true;
    if (const auto* text = std::get_if<TrayTextItem>(&item)) {
      widget = gtk_menu_item_new_with_label(text->text.c_str());
      gtk_widget_set_sensitive(widget, text->enabled);
      id = text->id;
    } else if (const auto* check = std::get_if<TrayCheckItem>(&item)) {
      widget = gtk_check_menu_item_new_with_label(check->text.c_str());
      gtk_check_menu_item_set_active(as<GtkCheckMenuItem>(widget), check->checked);
      gtk_widget_set_sensitive(widget, check->enabled);
      tray.checks[check->id] = as<GtkCheckMenuItem>(widget);
      tray.checked[check->id] = check->checked;
      id = check->id;
    } else if (const auto* sub = std::get_if<TraySubmenu>(&item)) {
      widget = gtk_menu_item_new_with_label(sub->text.c_str());
      gtk_widget_set_sensitive(widget, sub->enabled);
      GtkWidget* inner = gtk_menu_new();
      append_items(tray, inner, sub->items);
      // The item owns its submenu from here on.
      gtk_menu_item_set_submenu(as<GtkMenuItem>(widget), inner);
      id = sub->id;
      clicks = false;
    } else {
      widget = gtk_separator_menu_item_new();
    }
    if (!id.empty()) {
      tray.items[id] = as<GtkMenuItem>(widget);
      if (clicks) {
        connect(widget, "activate", callback(&GtkShell::on_tray_activate), new TrayItemRef{&tray, id},
                &delete_closure_data<TrayItemRef>);
      }
    }
    gtk_menu_shell_append(as<GtkMenuShell>(shell_menu), widget);
  }
}

Result<GtkWidget*> GtkShell::build_menu(TrayEntry& tray, const TrayMenu& menu) {
  GtkWidget* shell_menu = gtk_menu_new();
  tray.items.clear();
  tray.checks.clear();
  tray.checked.clear();
  append_items(tray, shell_menu, menu.items);
  gtk_widget_show_all(shell_menu);
  // Our own reference: the indicator drops its one when the menu is replaced or it goes away.
  g_object_ref_sink(shell_menu);
  return shell_menu;
}

TrayEntry* GtkShell::find_tray(std::string_view id) {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.get();
}

Result<> GtkShell::do_create_tray(TrayIconSpec spec) {
  return ui()->call([&]() -> Result<> {
    if (trays_.contains(spec.id)) return fail(ErrorKind::tray_exists, spec.id);
    auto tray = std::make_unique<TrayEntry>();
    tray->id = spec.id;
    tray->on_click = std::move(spec.on_click);
    tray->tooltip = spec.tooltip;
    tray->indicator.reset(
        app_indicator_new(spec.id.c_str(), "application-x-executable", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (spec.image) {
      if (auto shown = show_tray_icon(*tray, *spec.image); !shown) return shown;
    }
    app_indicator_set_title(tray->indicator.get(), spec.tooltip.c_str());
    if (!spec.title.empty()) app_indicator_set_label(tray->indicator.get(), spec.title.c_str(), spec.title.c_str());
    auto menu = build_menu(*tray, spec.menu);
    tray->menu.reset(*menu);
    app_indicator_set_menu(tray->indicator.get(), as<GtkMenu>(tray->menu.get()));
    app_indicator_set_status(tray->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    trays_[spec.id] = std::move(tray);
    return {};
  });
}

bool GtkShell::do_has_tray(std::string_view id) {
  return ui()->call([&]() -> Result<bool> { return trays_.contains(id); }).value_or(false);
}

Result<> GtkShell::do_set_tray_menu(std::string_view id, TrayMenu menu) {
  return ui()->call([&]() -> Result<> {
    TrayEntry* tray = find_tray(id);
    if (tray == nullptr) return fail(ErrorKind::tray_missing, std::string(id));
    // The old menu goes once the indicator has the new one.
    const auto old = std::move(tray->menu);
    auto built = build_menu(*tray, menu);
    tray->menu.reset(*built);
    app_indicator_set_menu(tray->indicator.get(), as<GtkMenu>(tray->menu.get()));
    return {};
  });
}

Result<> GtkShell::do_set_tray_image(std::string_view id, RgbaImage image) {
  return ui()->call([&]() -> Result<> {
    TrayEntry* tray = find_tray(id);
    if (tray == nullptr) return fail(ErrorKind::tray_missing, std::string(id));
    return show_tray_icon(*tray, image);
  });
}

Result<> GtkShell::do_set_tray_title(std::string_view id, std::string_view title) {
  return ui()->call([&]() -> Result<> {
    TrayEntry* tray = find_tray(id);
    if (tray == nullptr) return fail(ErrorKind::tray_missing, std::string(id));
    const std::string text(title);
    app_indicator_set_label(tray->indicator.get(), text.c_str(), text.c_str());
    return {};
  });
}

Result<> GtkShell::do_set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  return ui()->call([&]() -> Result<> {
    TrayEntry* tray = find_tray(id);
    if (tray == nullptr) return fail(ErrorKind::tray_missing, std::string(id));
    // Only the title: the icon's description is part of the icon, and setting it announces a new
    // icon to the host, which would then refetch the picture on every change of the figures.
    tray->tooltip = tooltip;
    app_indicator_set_title(tray->indicator.get(), tray->tooltip.c_str());
    return {};
  });
}

Result<> GtkShell::do_set_tray_item_checked(std::string_view id, std::string_view item_id, bool checked) {
  return ui()->call([&]() -> Result<> {
    TrayEntry* tray = find_tray(id);
    if (tray == nullptr) return fail(ErrorKind::tray_missing, std::string(id));
    auto check = tray->checks.find(item_id);
    if (check == tray->checks.end()) return fail(ErrorKind::invalid_argument, "no check item " + std::string(item_id));
    tray->checked[std::string(item_id)] = checked;
    tray->setting_check = true;
    gtk_check_menu_item_set_active(check->second, checked);
    tray->setting_check = false;
    return {};
  });
}

Result<> GtkShell::do_set_tray_item_text(std::string_view id, std::string_view item_id, std::string_view text) {
  return ui()->call([&]() -> Result<> {
    TrayEntry* tray = find_tray(id);
    if (tray == nullptr) return fail(ErrorKind::tray_missing, std::string(id));
    auto item = tray->items.find(item_id);
    if (item == tray->items.end()) return fail(ErrorKind::invalid_argument, "no item " + std::string(item_id));
    gtk_menu_item_set_label(item->second, std::string(text).c_str());
    return {};
  });
}

Result<> GtkShell::do_remove_tray(std::string_view id) {
  return ui()->call([&]() -> Result<> {
    auto it = trays_.find(id);
    if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
    app_indicator_set_status(it->second->indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    it->second->indicator.reset();
    it->second->menu.reset();
    drop_icon_file(it->second->icon_file);
    trays_.erase(it);
    return {};
  });
}

void GtkShell::destroy_trays() {
  for (auto& [id, tray] : trays_) {
    tray->indicator.reset();
    tray->menu.reset();
    drop_icon_file(tray->icon_file);
  }
  trays_.clear();
}

}  // namespace cv::shell::gtk
