/*
 * Builds the catalogue of permissions for the shell's commands and turns a capability into the
 * table of what its windows may call. build_catalogue lists the commands by area, and area derives
 * an allow and a deny permission from each. resolve feeds the capability's identifiers to one
 * Resolver, whose expand follows sets recursively and collects the allowed and denied commands in
 * its members. The first identifier that fails ends the resolution with an error, and the partly
 * filled tables are dropped.
 */
#include "config/permissions.hpp"

#include <algorithm>
#include <set>

#include "config/shell_config.hpp"

namespace cv::app {

namespace {

// Permission names use hyphens while commands keep their underscores, so "is_visible" is granted
// by "allow-is-visible".
std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

using Names = std::vector<std::string_view>;

// A namespace whose commands each have an allow- and a deny- permission; `defaults` are the
// commands its default set allows.
PermissionNamespace area(std::string name, std::string area_name, const Names& commands, const Names& defaults) {
  // The commands are copied into strings here, so the catalogue does not depend on the lists it
  // was built from. A command in `defaults` must also be in `commands`: otherwise the default set
  // names a permission that does not exist, and expanding it fails.
  PermissionNamespace ns{std::move(name), std::move(area_name), {}, {}};
  for (auto c : commands) {
    ns.permissions.push_back({"allow-" + hyphenated(c), {std::string(c)}, {}});
    ns.permissions.push_back({"deny-" + hyphenated(c), {}, {std::string(c)}});
  }
  for (auto c : defaults) ns.default_set.push_back("allow-" + hyphenated(c));
  return ns;
}

// Joins an area's default commands with its further ones, so that the defaults get permissions of
// their own as area requires.
Names with(const Names& a, const Names& b) {
  Names out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

PermissionCatalogue build_catalogue() {
  // clang-format off
  const Names app_defaults = {"version",         "name",           "shell_version", "identifier", "bundle_type",
                              "register_listener", "remove_listener", "supports_multiple_windows"};
  const Names event = {"listen", "unlisten", "emit", "emit_to"};
  const Names image = {"new", "from_bytes", "from_path", "rgba", "size"};
  const Names menu = {"new",       "append",          "prepend",
                      "insert",    "remove",          "remove_at",
                      "items",     "get",             "popup",
                      "create_default", "set_as_app_menu", "set_as_window_menu",
                      "text",      "set_text",        "is_enabled",
                      "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
                      "set_as_help_menu_for_nsapp", "is_checked", "set_checked",
                      "set_icon"};
  const Names path = {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
                      "is_absolute"};
  const Names tray = {"new",          "get_by_id",         "remove_by_id",         "set_icon",
                      "set_menu",     "set_tooltip",       "set_title",            "set_visible",
                      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
                      "set_show_menu_on_left_click"};
  const Names webview_defaults = {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
  const Names window_defaults = {
      "get_all_windows", "scale_factor",     "inner_position",    "outer_position",   "inner_size",
      "outer_size",      "is_fullscreen",    "is_minimized",      "is_maximized",     "is_focused",
      "is_decorated",    "is_resizable",     "is_maximizable",    "is_minimizable",   "is_closable",
      "is_visible",      "is_enabled",       "title",             "current_monitor",  "primary_monitor",
      "monitor_from_point", "available_monitors", "cursor_position", "theme",          "is_always_on_top",
      "activity_name",   "scene_identifier", "internal_toggle_maximize"};
  // clang-format on

  PermissionCatalogue c;
  // "exit", "restart" and "set_theme" get permissions but stay out of the default set; a
  // capability has to name them, as in "core:app:allow-exit".
  c.namespaces.push_back(area("core:app", "app", with(app_defaults, {"exit", "restart", "set_theme"}), app_defaults));
  // Passing the same list twice puts the area's whole command list into its default set.
  c.namespaces.push_back(area("core:event", "event", event, event));
  c.namespaces.push_back(area("core:image", "image", image, image));
  c.namespaces.push_back(area("core:menu", "menu", menu, menu));
  c.namespaces.push_back(area("core:path", "path", path, path));
  c.namespaces.push_back(area("core:resources", "resources", {"close"}, {"close"}));
  c.namespaces.push_back(area("core:tray", "tray", tray, tray));
  c.namespaces.push_back(
      area("core:webview", "webview",
           with(webview_defaults, {"create_webview_window", "create_webview", "webview_close", "set_webview_size",
                                   "set_webview_position", "set_webview_focus", "set_webview_zoom"}),
           webview_defaults));
  c.namespaces.push_back(area(
      "core:window", "window",
      with(window_defaults, {"create", "show", "hide", "close", "destroy", "set_size", "set_position", "set_focus",
                             "set_title", "set_always_on_top", "set_decorations", "set_resizable", "maximize",
                             "unmaximize", "minimize", "unminimize", "center", "set_fullscreen", "start_dragging"}),
      window_defaults));

  // "core" holds no commands of its own: its default set is every area's default set.
  PermissionNamespace core{"core", "", {}, {}};
  // This must run while the list holds just the nine areas. Were "core" already in it, its default
  // set would contain itself and expand would refuse it; the services are added later and so stay
  // out of "core:default".
  for (const auto& ns : c.namespaces) core.default_set.push_back(ns.name + ":default");
  c.namespaces.insert(c.namespaces.begin(), std::move(core));

  // The services reach the desktop for the native side only; no capability names them.
  c.namespaces.push_back(area("autostart", "autostart", {"enable", "disable", "is_enabled"}, {}));
  // The empty defaults still leave a valid set: "dialog:default" resolves without error and grants
  // nothing.
  c.namespaces.push_back(area("dialog", "dialog", {"open", "save", "message", "ask", "confirm"}, {}));
  c.namespaces.push_back(area("global-shortcut", "global-shortcut",
                              {"register", "register_all", "unregister", "unregister_all", "is_registered"}, {}));
  c.namespaces.push_back(area("opener", "opener", {"open_url", "open_path", "reveal_item_in_dir"}, {}));
  c.namespaces.push_back(area("updater", "updater", {"check", "download", "install", "download_and_install"}, {}));
  return c;
}

// The state of one resolution. It refers to the catalogue and the capability without owning them,
// so both must outlive it, and `allowed` and `denied` grow across the calls of expand.
struct Resolver {
  const PermissionCatalogue& catalogue;
  const Capability& capability;
  shell::CommandAuthority::Allowed allowed;
  shell::CommandAuthority::Denied denied;
  std::set<std::string> expanding;  // the sets being expanded, to refuse a set inside itself

  const PermissionNamespace* find_namespace(std::string_view name) const {
    // The first namespace with exactly this name is taken, so names must be unique in the
    // catalogue; a second one would not be reached.
    for (const auto& ns : catalogue.namespaces) {
      if (ns.name == name) return &ns;
    }
    return nullptr;
  }

  // Adds what one identifier grants to `allowed` and `denied`, calling itself for the entries of a
  // default set. "core:window:allow-hide" splits into the namespace "core:window" and the item
  // "allow-hide", while "core:default" splits into "core" and "default".
  cv::expected<void, std::string> expand(const std::string& identifier) {
    // The namespace is everything before the last ':', the permission or set after it.
    const auto colon = identifier.rfind(':');
    const PermissionNamespace* ns =
        colon == std::string::npos ? nullptr : find_namespace(std::string_view(identifier).substr(0, colon));
    if (ns == nullptr) return cv::unexpected("unknown permission " + identifier);
    // An identifier without a colon has already been refused, since it leaves ns null, so colon is
    // a real position here.
    const std::string_view item = std::string_view(identifier).substr(colon + 1);
    if (item == "default") {
      // The set holds the chain of sets now open, not the sets seen so far. The erase after the
      // loop lets the same set be reached again by another route; one met while still open would
      // recurse without end.
      if (!expanding.insert(identifier).second)
        return cv::unexpected("permission set " + identifier + " contains itself");
      for (const auto& entry : ns->default_set) {
        // A bare entry belongs to the namespace at hand: in "core:window", "allow-title" becomes
        // "core:window:allow-title". An entry with a colon, such as "core:app:default", is already
        // complete.
        const std::string full = entry.find(':') == std::string::npos ? ns->name + ":" + entry : entry;
        if (auto ok = expand(full); !ok) return ok;
      }
      expanding.erase(identifier);
      return {};
    }
    const auto it = std::find_if(ns->permissions.begin(), ns->permissions.end(),
                                 [&](const Permission& p) { return p.name == item; });
    if (it == ns->permissions.end()) return cv::unexpected("unknown permission " + identifier);
    for (const auto& command : it->allow) {
      // The key uses the area, not the namespace name: "core:window:allow-hide" gives
      // "plugin:window|hide". The entry is created on first use, and a command granted again
      // reuses it.
      auto& grant = allowed["plugin:" + ns->area + "|" + command];
      for (const auto& w : capability.windows) {
        // A command can be granted both by a set and by name; the check keeps its window labels
        // from repeating.
        if (std::find(grant.windows.begin(), grant.windows.end(), w) == grant.windows.end()) {
          grant.windows.push_back(w);
        }
      }
      // Sorting makes the stored order independent of the capability's: "main", "note-popup",
      // "clip-popup" is kept as "clip-popup", "main", "note-popup".
      std::sort(grant.windows.begin(), grant.windows.end());
    }
    // Denials are recorded without window labels, whichever windows the capability lists.
    for (const auto& command : it->deny) denied.insert("plugin:" + ns->area + "|" + command);
    return {};
  }
};

}  // namespace

// The local static is built on the first call, and the returned reference stays valid until the
// program's static objects are destroyed.
const PermissionCatalogue& permission_catalogue() {
  static const PermissionCatalogue catalogue = build_catalogue();
  return catalogue;
}

// "hide" is not among the window area's default commands, so "core:default" does not cover it and
// it is granted by name.
const Capability& window_capability() {
  static const Capability capability{"windows",
                                     {std::string(kMainWindow), std::string(kNotePopup), std::string(kClipPopup)},
                                     {"core:default", "core:window:allow-hide"}};
  return capability;
}

cv::expected<shell::CommandAuthority, std::string> resolve(const PermissionCatalogue& catalogue,
                                                           const Capability& capability) {
  // The resolver's references last for this call alone; the two finished tables are moved into the
  // authority.
  Resolver r{catalogue, capability, {}, {}, {}};
  for (const auto& identifier : capability.permissions) {
    if (auto ok = r.expand(identifier); !ok) return cv::unexpected(ok.error());
  }
  return shell::CommandAuthority(std::move(r.allowed), std::move(r.denied));
}

}  // namespace cv::app
