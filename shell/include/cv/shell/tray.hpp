// Tray icons with menus of text, check and separator items and submenus.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv/shell/image.hpp"

namespace cv::shell {

struct TrayTextItem {
  std::string id;  // what a click reports
  std::string text;
  bool enabled = true;
};

struct TrayCheckItem {
  std::string id;
  std::string text;
  bool checked = false;
  bool enabled = true;
};

struct TraySeparator {};

struct TraySubmenu;

using TrayItem = std::variant<TrayTextItem, TrayCheckItem, TraySeparator, TraySubmenu>;

// Opens its items; choosing it reports no click. Its id names it for set_tray_item_text.
struct TraySubmenu {
  std::string id;
  std::string text;
  std::vector<TrayItem> items = {};
  bool enabled = true;
};

struct TrayMenu {
  std::vector<TrayItem> items;
};

// The item of `menu` or of one of its submenus with this id; null when none has it.
const TrayItem* find_tray_item(const TrayMenu& menu, std::string_view item_id);
TrayItem* find_tray_item(TrayMenu& menu, std::string_view item_id);

// Called on the UI thread with the id of the clicked item. A click on a check item does not
// change its mark by itself: the app decides and sets it.
using TrayClickHandler = std::function<void(const std::string& item_id)>;

struct TrayIconSpec {
  std::string id;  // found again by this id
  std::string tooltip;
  std::optional<RgbaImage> image;
  TrayMenu menu;
  TrayClickHandler on_click;
  // Text shown beside the picture where the desktop offers it; empty for none.
  std::string title = {};
  // Whether a left click opens the menu as well as a right click. Where the desktop opens
  // the menu on any click (an AppIndicator host), both answers behave alike.
  bool menu_on_left_click = false;
};

}  // namespace cv::shell
