/*
 * Finds a newer release at the update endpoints and installs it, with both operations sharing one
 * HTTPS download routine that follows redirects by itself. The check asks the endpoints in order,
 * takes the first usable manifest and compares its version with the running one. The install takes
 * the release that the check returned, collects the package in memory, and writes to disk only
 * after the signature, the signed version and the executable format have passed. The object keeps
 * nothing between calls but its options, so the Release carries all that the install needs to know
 * of the manifest.
 */
#include "cv/updater/linux_updater.hpp"

#include <cctype>
#include <variant>

#include "cv/updater/manifest.hpp"
#include "cv/updater/minisign.hpp"

namespace cv::updater {

namespace {

constexpr int kMaxRedirects = 8;

cv::unexpected<Error> fail(ErrorKind kind, std::string text) { return cv::unexpected(Error{kind, std::move(text)}); }

// Each placeholder is replaced wherever it occurs: on x86-64, "{{target}}/{{arch}}" becomes
// "linux/x86_64". The search goes on behind the inserted text, so a value that held its own
// placeholder could not loop forever. Values go in as they are, without URL escaping.
std::string fill_placeholders(std::string url, std::string_view version) {
  const std::pair<std::string_view, std::string_view> fills[] = {
    {"{{current_version}}", version},
    {"{{target}}", "linux"},
    {"{{bundle_type}}", "executable"},
#if defined(__x86_64__)
    {"{{arch}}", "x86_64"},
#elif defined(__aarch64__)
    {"{{arch}}", "aarch64"},
#elif defined(__i386__)
    {"{{arch}}", "i686"},
#else
    {"{{arch}}", "armv7"},
#endif
  };
  for (const auto& [from, to] : fills) {
    for (std::size_t at = url.find(from); at != std::string::npos; at = url.find(from, at + to.size()))
      url.replace(at, from.size(), to);
  }
  return url;
}

struct Address {
  std::string base;  // "https://host[:port]"
  std::string path;  // "/..." with its query
};

std::optional<Address> split_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
  const std::size_t slash = url.find_first_of("/?#", scheme.size());
  // Without a slash the length is npos minus 8, still far beyond the text, and substr cuts it to
  // the end.
  Address a{"https://" + std::string(url.substr(scheme.size(), slash - scheme.size())),
            slash == std::string_view::npos ? "/" : std::string(url.substr(slash))};
  if (a.path.starts_with('?')) a.path.insert(0, "/");
  if (const std::size_t hash = a.path.find('#'); hash != std::string::npos) a.path.resize(hash);
  if (a.path.empty()) a.path = "/";
  return a;
}

// Other 3xx statuses, such as 304, are final answers and fail the callers' 2xx tests.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A GET that follows redirects, each to https only, handing the final
// answer's body to `sink`. The head of the final answer, or an error whose
// kind the caller chooses for transport failures.
struct Fetched {
  http::Head head;
};

// The error holds an Error when an address is not https, which callers pass on unchanged, and an
// http::Error when the transfer failed, which each caller treats in its own way.
cv::expected<Fetched, std::variant<Error, http::Error>> fetch(const LinuxUpdaterOptions& o, std::string url,
                                                              std::string_view accept, const http::PieceSink& sink,
                                                              std::stop_token stop) {
  const http::Header headers[] = {{"Accept", std::string(accept)}, {"User-Agent", "Corvantis/" + o.current_version}};
  // Every hop goes through split_https again, so a redirect cannot lead away from https. Each gets
  // its own client because the host may change.
  for (int hop = 0;; ++hop) {
    auto address = split_https(url);
    if (!address) return cv::unexpected(Error{ErrorKind::insecure_endpoint, std::string(kInsecureText)});
    http::ClientOptions co;
    co.base_address = address->base;
    co.ca_file = o.ca_file;
    const http::HttpsClient client(std::move(co), http::LongTransfer{o.connect_limit, o.speed_floor});
    auto head = client.get_streamed(
        address->path, headers,
        [&sink](const http::Head& h, std::string_view piece) {
          if (is_redirect(h.status) && !h.location.empty()) return true;  // the body of a redirect is dropped
          return sink(h, piece);
        },
        stop);
    if (!head) return cv::unexpected(head.error());
    // A redirect status without a location has nowhere to go and counts as the final answer.
    if (!is_redirect(head->status) || head->location.empty()) return Fetched{*head};
    // Hops count from 0, so eight redirects are followed and a ninth one is an error.
    if (hop == kMaxRedirects) return cv::unexpected(http::Error{http::ErrorKind::transport, "too many redirects"});
    url = head->location;
  }
}

}  // namespace

std::string download_status_text(long status) {
  static const std::pair<long, std::string_view> reasons[] = {
      {400, "Bad Request"},         {401, "Unauthorized"},          {403, "Forbidden"},
      {404, "Not Found"},           {408, "Request Timeout"},       {410, "Gone"},
      {429, "Too Many Requests"},   {500, "Internal Server Error"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"},
  };
  // A status outside the table is shown as its number alone, such as `418`.
  std::string code = std::to_string(status);
  for (const auto& [s, reason] : reasons)
    if (s == status) code += " " + std::string(reason);
  return "Download request failed with status: `" + code + "`";
}

Result<std::optional<Release>> LinuxUpdater::check(std::stop_token stop) {
  if (options_.endpoints.empty()) return fail(ErrorKind::no_endpoints, std::string(kNoEndpointsText));
  // All addresses are checked before the first request, so one wrong entry fails the check even if
  // an earlier endpoint would have answered.
  for (const auto& endpoint : options_.endpoints)
    if (!split_https(endpoint)) return fail(ErrorKind::insecure_endpoint, std::string(kInsecureText));
  // None when our own version is not semantic; then any usable manifest counts as newer.
  const auto current = SemVer::parse(options_.current_version);

  std::optional<Manifest> manifest;
  for (const auto& endpoint : options_.endpoints) {
    std::string body;
    bool overflow = false;
    auto fetched = fetch(
        options_, fill_placeholders(endpoint, options_.current_version), "application/json",
        [&](const http::Head&, std::string_view piece) {
          // body never grows past the limit, so the subtraction cannot wrap. With a limit of
          // 1048576 and 1048000 bytes held, a piece of 576 bytes fits and one of 577 does not.
          if (piece.size() > options_.max_manifest_bytes - body.size()) {
            overflow = true;
            return false;
          }
          body.append(piece);
          return true;
        },
        stop);
    // Asked before the result is looked at, so a stop is not taken for an unreachable endpoint and
    // the next one is not tried.
    if (stop.stop_requested()) return fail(ErrorKind::no_manifest, "the update check was stopped");
    if (!fetched) {
      // An address that is not https ends the whole check instead of moving on to the next
      // endpoint.
      if (auto* e = std::get_if<Error>(&fetched.error())) return cv::unexpected(std::move(*e));
      continue;  // unreachable or refused: the next endpoint may answer
    }
    const long status = fetched->head.status;
    // 204 No Content is an endpoint's way to say there is no update, and it ends the search.
    if (status == 204) return std::optional<Release>();
    if (status < 200 || status > 299 || overflow) continue;
    auto document = json::parse(body);
    if (!document) continue;
    manifest = read_manifest(std::move(*document));
    if (manifest) break;
  }
  if (!manifest) return fail(ErrorKind::no_manifest, std::string(kNoManifestText));

  const auto offered = SemVer::parse(manifest->version);
  // read_manifest accepts only a semantic version, so offered has a value. An equal or older
  // version is no update, which rules out downgrades here.
  if (current && !(*offered > *current)) return std::optional<Release>();
  for (auto& [key, entry] : manifest->platforms) {
    if (key != options_.platform_key) continue;
    // The entry's texts are copies of their own, so moving them and the document apart is fine.
    return std::optional<Release>(Release{manifest->version, manifest->notes, manifest->pub_date, std::move(entry.url),
                                          std::move(entry.signature), std::move(manifest->document)});
  }
  return fail(ErrorKind::no_platform_package,
              "the platform `" + options_.platform_key + "` was not found in the response `platforms` object");
}

Result<std::filesystem::path> LinuxUpdater::install(const Release& release, const OnChunk& on_chunk,
                                                    const OnFinished& on_finished, std::stop_token stop) {
  // A malformed key fails here, before any request is made.
  auto key = read_public_key(options_.public_key);
  if (!key) return cv::unexpected(key.error());
  // Before the download: a folder the program cannot be replaced in would waste it.
  if (auto replaceable = check_replaceable(*options_.files, options_.executable); !replaceable)
    return cv::unexpected(replaceable.error());
  std::string package;
  bool overflow = false;
  auto fetched = fetch(
      options_, release.url, "application/octet-stream",
      [&](const http::Head& head, std::string_view piece) {
        if (head.status < 200 || head.status > 299) return true;  // the status decides below
        if (piece.size() > options_.max_package_bytes - package.size()) {
          overflow = true;
          return false;
        }
        // Runs while nothing is held yet. The announced length is used only within the limit, so a
        // false one cannot force a huge allocation.
        if (package.empty() && head.content_length && *head.content_length <= options_.max_package_bytes)
          package.reserve(static_cast<std::size_t>(*head.content_length));
        if (on_chunk) on_chunk(piece.size(), head.content_length);
        package.append(piece);
        return true;
      },
      stop);
  // Comes before the transfer's own result, since refusing a piece may have ended the transfer
  // with a less telling error.
  if (overflow)
    return fail(ErrorKind::download,
                "the package is larger than " + std::to_string(options_.max_package_bytes) + " bytes");
  if (!fetched) {
    if (auto* e = std::get_if<Error>(&fetched.error())) return cv::unexpected(std::move(*e));
    return fail(ErrorKind::download, std::get<http::Error>(fetched.error()).text());
  }
  if (fetched->head.status < 200 || fetched->head.status > 299)
    return fail(ErrorKind::download, download_status_text(fetched->head.status));
  if (on_finished) on_finished();

  // The order matters: the bytes are not interpreted before their signature matches, and the disk
  // is not touched before both checks pass.
  if (auto verified = verify_package(package, release.signature, *key, release.version); !verified)
    return cv::unexpected(verified.error());
  if (auto checked = check_executable(package); !checked) return cv::unexpected(checked.error());
  if (auto replaced = replace_executable(*options_.files, options_.executable, package); !replaced)
    return cv::unexpected(replaced.error());
  return options_.executable;
}

}  // namespace cv::updater
