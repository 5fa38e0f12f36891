// What the pages may ask of the shell's built-in commands: the permission catalogue of the
// shell's areas and services, the one capability the program grants its three windows, and
// the resolution of that capability into the table the shell checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cv/expected.hpp"
#include "cv/shell/permissions.hpp"

namespace cv::app {

// "allow-is-visible" allows plugin:<area>|is_visible; "deny-is-visible" denies it.
struct Permission {
  std::string name;
  std::vector<std::string> allow;  // commands of the namespace's area
  std::vector<std::string> deny;
};

// One namespace of the catalogue: "core:window" (area "window"), "opener" (area "opener"),
// or "core", whose default set only gathers the areas' default sets.
struct PermissionNamespace {
  std::string name;
  std::string area;
  std::vector<Permission> permissions;
  // Identifiers the namespace's default set grants: a permission of this namespace by name
  // ("allow-hide") or another set or permission in full ("core:window:default").
  std::vector<std::string> default_set;
};

struct PermissionCatalogue {
  std::vector<PermissionNamespace> namespaces;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // label patterns
  std::vector<std::string> permissions;  // "core:default", "core:window:allow-hide"
};

// The shell's catalogue: its nine areas and the services that offer commands to pages.
const PermissionCatalogue& permission_catalogue();

// The program's capability: the three windows get the core default set and may hide
// themselves.
const Capability& window_capability();

// The capability's identifiers expanded through the catalogue, sets recursively, into one
// entry per allowed command ("plugin:<area>|<command>") with the capability's windows, and
// the denied commands likewise. An identifier the catalogue lacks, or a set that contains
// itself, is an error that names it.
cv::expected<shell::CommandAuthority, std::string> resolve(const PermissionCatalogue& catalogue,
                                                           const Capability& capability);

}  // namespace cv::app
