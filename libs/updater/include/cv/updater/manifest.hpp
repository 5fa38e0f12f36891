// The release manifest the update endpoints serve, and the version order.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/json/value.hpp"
#include "cv/updater/updater.hpp"

namespace cv::updater {

// A semantic version: MAJOR.MINOR.PATCH, an optional "-" pre-release of
// dot-separated identifiers and an optional "+" build part, which the order
// ignores.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;

  static std::optional<SemVer> parse(std::string_view text);
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

struct PackageEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::vector<std::pair<std::string, PackageEntry>> platforms;  // in the document's order
  json::Value document;
};

// None unless the document is an object with a semantic "version", "notes"
// and "pub_date" that are texts when present, and "platforms", an object
// whose every entry is an object with the texts "url" and "signature".
std::optional<Manifest> read_manifest(json::Value document);

// The platform key of the packages this machine runs: "linux-x86_64" here.
std::string_view this_platform_key();

}  // namespace cv::updater
