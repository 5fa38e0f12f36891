/*
 * Turns the endpoints' JSON into a Manifest and gives versions their order. Parsing is strict:
 * text that breaks a rule yields none rather than a partial result, and the comparison relies on
 * this when it reads numbers without checking them. read_manifest parses the version only to prove
 * it valid and keeps the text, so whoever compares it parses it again.
 */
#include "cv/updater/manifest.hpp"

#include <charconv>
#include <tuple>

namespace cv::updater {

namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A number without a leading zero (except "0" itself) that fits 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // "0" and "10" pass, "01" does not. from_chars reports a value past 64 bits, such as
  // 18446744073709551616, as an error.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers' checks then reject them. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// An absent key and a null both give none and leave ok alone. Another type clears ok, which is
// never set back, so one flag can serve several calls.
std::optional<std::string> optional_text(const json::Value& doc, const char* key, bool& ok) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  // The build part is cut off first because it may contain a dash, which would otherwise be taken
  // for the start of a pre-release. It is checked but not stored.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!identifier_chars(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer v;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // A numeric identifier must also satisfy number(), or the order below would dereference an
      // empty optional.
      if (!identifier_chars(part) || (is_digits(part) && !number(part))) return std::nullopt;
      v.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A pre-release comes before its release.
  if (a.pre.empty() || b.pre.empty())
    return b.pre.size() == a.pre.size() ? std::strong_ordering::equal
           : a.pre.empty()              ? std::strong_ordering::greater
                                        : std::strong_ordering::less;
  // So 1.0.0-rc.2 comes before 1.0.0-rc.10, compared as numbers and not as text.
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const bool an = is_digits(a.pre[i]), bn = is_digits(b.pre[i]);
    if (an && bn) {
      if (auto c = *number(a.pre[i]) <=> *number(b.pre[i]); c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers before words
    } else if (auto c = a.pre[i].compare(b.pre[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // With all shared identifiers equal the shorter list comes first: rc before rc.1.
  return a.pre.size() <=> b.pre.size();
}

std::optional<Manifest> read_manifest(json::Value document) {
  if (!document.is_object()) return std::nullopt;
  auto version = document.find("version");
  if (version == document.end() || !version->is_string() || !SemVer::parse(version->get_ref<const std::string&>()))
    return std::nullopt;
  Manifest m;
  m.version = version->get<std::string>();
  bool ok = true;
  m.notes = optional_text(document, "notes", ok);
  m.pub_date = optional_text(document, "pub_date", ok);
  if (!ok) return std::nullopt;
  auto platforms = document.find("platforms");
  if (platforms == document.end() || !platforms->is_object()) return std::nullopt;
  // One malformed entry rejects the whole manifest, even when it is for another platform.
  for (const auto& [key, entry] : platforms->items()) {
    if (!entry.is_object()) return std::nullopt;
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || signature == entry.end() || !signature->is_string())
      return std::nullopt;
    m.platforms.emplace_back(key, PackageEntry{url->get<std::string>(), signature->get<std::string>()});
  }
  // Moved last, since the iterators above point into the document.
  m.document = std::move(document);
  return m;
}

std::string_view this_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
#error "no update packages are built for this architecture"
#endif
}

}  // namespace cv::updater
