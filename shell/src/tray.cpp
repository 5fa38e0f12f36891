/*
 * Finds a tray menu item by id, at any depth, for both const and mutable menus.
 */
#include "cv/shell/tray.hpp"

namespace cv::shell {

namespace {

// Depth first: a submenu's own id is tested before its children, and the first of two equal ids
// wins. Kinds without an id member, such as separators, do not match.
template <class Items>
auto find_in(Items& items, std::string_view item_id) -> decltype(&items.front()) {
  for (auto& item : items) {
    const bool match = std::visit(
        [&](const auto& i) {
          if constexpr (requires { i.id; }) return i.id == item_id;
          else return false;
        },
        item);
    if (match) return &item;
    if (auto* sub = std::get_if<TraySubmenu>(&item)) {
      if (auto* found = find_in(sub->items, item_id)) return found;
    }
  }
  return nullptr;
}

}  // namespace

const TrayItem* find_tray_item(const TrayMenu& menu, std::string_view item_id) { return find_in(menu.items, item_id); }

TrayItem* find_tray_item(TrayMenu& menu, std::string_view item_id) { return find_in(menu.items, item_id); }

}  // namespace cv::shell
