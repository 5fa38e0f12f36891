// What the app scheme serves: the app hands the shell a provider of its files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv::shell {

struct Asset {
  std::string bytes;
  std::string mime;                                          // sent as Content-Type
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. Content-Security-Policy
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // path is the request's path within the app origin as the page asked for it, starting with
  // "/" and without query or fragment. None answers the page with a not-found error.
  // Called on the UI thread.
  virtual std::optional<Asset> get(std::string_view path) const = 0;
};

}  // namespace cv::shell
