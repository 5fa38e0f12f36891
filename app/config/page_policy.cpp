/*
 * Merges a page's script and style hashes into the configured content security policy. parse
 * splits the text into directives, add extends script-src and style-src in that list, and
 * page_policy joins it again in the same order, with new directives at the end.
 */
#include "config/page_policy.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace cv::app {

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

std::vector<Directive> parse(std::string_view policy) {
  std::vector<Directive> out;
  while (!policy.empty()) {
    const auto end = policy.find(';');
    auto w = words(policy.substr(0, end));
    // Empty pieces, as after a trailing ";", yield no directive.
    if (!w.empty()) {
      Directive d{std::move(w.front()), {}};
      d.sources.assign(std::make_move_iterator(w.begin() + 1), std::make_move_iterator(w.end()));
      out.push_back(std::move(d));
    }
    if (end == std::string_view::npos) break;
    policy.remove_prefix(end + 1);
  }
  return out;
}

void add(std::vector<Directive>& policy, std::string_view name, const std::vector<std::string_view>& hashes) {
  // Returning early leaves the directive untouched. This matters for 'unsafe-inline', which
  // browsers ignore once a hash stands beside it.
  if (hashes.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.name == name; });
  // Inserting may move the vector's elements, so the iterator is taken from insert's result.
  if (it == policy.end()) it = policy.insert(policy.end(), Directive{std::string(name), {}});
  auto add_source = [&](std::string_view source) {
    if (std::find(it->sources.begin(), it->sources.end(), source) == it->sources.end()) {
      it->sources.emplace_back(source);
    }
  };
  // A script-src or style-src replaces default-src for its kind, so a newly made one needs 'self'
  // for files of the page's own origin to keep loading.
  add_source("'self'");
  for (auto hash : hashes) add_source(hash);
}

}  // namespace

std::string page_policy(std::string_view configured, std::span<const ScriptHash> hashes) {
  auto policy = parse(configured);
  std::vector<std::string_view> scripts;
  std::vector<std::string_view> styles;
  // With "default-src 'self'" configured and one script hash H, the result is "default-src 'self';
  // script-src 'self' H".
  for (const auto& h : hashes) (h.kind == HashKind::script ? scripts : styles).push_back(h.source);
  add(policy, "script-src", scripts);
  add(policy, "style-src", styles);
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

}  // namespace cv::app
