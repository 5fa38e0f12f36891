// Tray icons with menus of text, check and separator items.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

using TrayItem = std::variant<TrayTextItem, TrayCheckItem, TraySeparator>;

struct TrayMenu {
  std::vector<TrayItem> items;
};

// Called on the UI thread with the id of the clicked item. A click on a check item does not
// change its mark by itself: the app decides and sets it.
using TrayClickHandler = std::function<void(const std::string& item_id)>;

struct TrayIconSpec {
  std::string id;  // found again by this id
  std::string tooltip;
  std::optional<RgbaImage> image;
  TrayMenu menu;
  TrayClickHandler on_click;
};

}  // namespace cv::shell
