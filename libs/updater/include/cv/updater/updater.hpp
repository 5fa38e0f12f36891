// The updater service: finds a newer release of the program at the update
// endpoints and downloads, verifies and installs it. The program talks to it
// through this interface alone; the Linux implementation is linux_updater.hpp,
// tests use the fake (cv_updater_fake).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "cv/expected.hpp"
#include "cv/json/value.hpp"

namespace cv::updater {

enum class ErrorKind {
  no_endpoints,         // nothing to ask
  insecure_endpoint,    // an address (endpoint, redirect, package) that is not https
  no_manifest,          // no endpoint gave a usable manifest
  no_platform_package,  // the newer release has no package for this machine
  download,             // the package request failed or answered a failure status
  signature,            // the signature is malformed, from another key or does not match
  version,              // the signature is not for the announced version
  package,              // the package is not an executable of this machine
  install,              // replacing the executable failed; the old one is in place
  restore,              // replacing failed and the old executable could not be put back
};

struct Error {
  ErrorKind kind;
  std::string text;  // shown to the user as it is
  // The program's folder, when the user may not write there: the pages say so in their language.
  std::string unwritable_folder{};
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = cv::expected<T, Error>;

// A newer release, as the manifest announced it; also what an install is
// handed to download that same release.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // of the package for this machine
  std::string signature;  // base64 of the package's signature file
  json::Value manifest;   // the whole document
};

// Called for every piece of the package as it arrives, with its length and
// the announced total (none when the answer gave none), before it is kept.
using OnChunk = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;
// Called once after the last piece, before the signature is checked.
using OnFinished = std::function<void()>;

class Updater {
 public:
  virtual ~Updater() = default;
  // False for a build without an update server or signing key: it gets no
  // updates, and checking would only fail.
  virtual bool configured() const { return true; }
  // None: no newer release. A stop ends any transfer and answers an error.
  virtual Result<std::optional<Release>> check(std::stop_token stop) = 0;
  // Downloads the release's package, verifies it and installs it; answers
  // the path of the installed program, which the caller starts.
  virtual Result<std::filesystem::path> install(const Release& release, const OnChunk& on_chunk,
                                                const OnFinished& on_finished, std::stop_token stop) = 0;
};

// The updater of a build without an update server or key: not configured,
// and every check and install fails with "Updater does not have any endpoints set."
std::shared_ptr<Updater> unconfigured_updater();

// The texts of the errors the program tells apart.
inline constexpr std::string_view kNoEndpointsText = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoManifestText = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kInsecureText =
    "The configured updater endpoint must use a secure protocol like `https`.";

}  // namespace cv::updater
