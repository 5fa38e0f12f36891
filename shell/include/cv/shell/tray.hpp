// Tray icons with menus of text, check and separator items.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// Straight (not premultiplied) RGBA, row by row, width * height * 4 bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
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
