// The updater service on Linux: the manifest and the package over our HTTPS
// client (https only, redirects included; a connect limit and a speed floor
// instead of a whole-request limit, so a stall ends but a slow download does
// not), the signature checked with libsodium, the executable replaced in one
// rename. Every call blocks: run it on the blocking pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cv/http/client.hpp"
#include "cv/updater/install.hpp"
#include "cv/updater/updater.hpp"

namespace cv::updater {

struct LinuxUpdaterOptions {
  // Manifest addresses, tried in order; "{{current_version}}", "{{target}}",
  // "{{arch}}" and "{{bundle_type}}" are filled in.
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of the minisign public-key file
  std::string current_version;
  // The running program's path, read at start-up before anything replaced it.
  std::filesystem::path executable;
  std::string platform_key = "linux-x86_64";
  // Tests trust their own CA; the program the system's roots.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_limit{15'000};
  http::SpeedFloor speed_floor{1024, std::chrono::seconds(60)};
  std::size_t max_manifest_bytes = std::size_t{1} << 20;
  std::size_t max_package_bytes = std::size_t{256} << 20;
  std::shared_ptr<FileOps> files = system_file_ops();
};

class LinuxUpdater final : public Updater {
 public:
  explicit LinuxUpdater(LinuxUpdaterOptions options) : options_(std::move(options)) {}

  Result<std::optional<Release>> check(std::stop_token stop) override;
  Result<std::filesystem::path> install(const Release& release, const OnChunk& on_chunk, const OnFinished& on_finished,
                                        std::stop_token stop) override;

 private:
  LinuxUpdaterOptions options_;
};

// "Download request failed with status: `404 Not Found`".
std::string download_status_text(long status);

}  // namespace cv::updater
