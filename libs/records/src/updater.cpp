/*
 * Gives the updater's state its JSON form and the TypeScript type that describes it. Both take a
 * state's text from one table by the variant's index, so written objects and the declared union
 * stay in step. A state without a record form adds nothing beside its text.
 */
#include "cv/records/updater.hpp"

#include <type_traits>
#include <typeinfo>
#include <utility>

#include "cv/json/typescript.hpp"

namespace cv::json {

namespace {

using States = decltype(records::UpdateStatus::state);

// In the order of the variant's alternatives.
constexpr std::string_view kStateTexts[] = {"idle",        "checking",   "upToDate", "available",
                                            "downloading", "installing", "error"};
// Checks the count only, not the order: a new alternative needs its text at the same position,
// because the index picks it.
static_assert(std::size(kStateTexts) == std::variant_size_v<States>);

}  // namespace

std::string TypeScriptForm<records::UpdateStatus>::type(TypeScript& ts) {
  constexpr std::string_view name = "UpdateStatus";
  std::string body = "export type UpdateStatus =\n";
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       using State = std::variant_alternative_t<I, States>;
       body += "  | { state: " + TypeScript::literal(kStateTexts[I]);
       if constexpr (Record<State>) {
         std::string lines = ts.members<State>("");
         for (std::size_t at = 0; (at = lines.find('\n', at)) != std::string::npos;) lines.replace(at, 1, " ");
         // "a: T; b: U; " -> "a: T; b: U"
         if (lines.size() >= 2) lines.resize(lines.size() - 2);
         body += "; " + lines;
       }
       body += " }\n";
     }()),
     ...);
  }
  (std::make_index_sequence<std::variant_size_v<States>>{});
  // Every arm ends in a line break; the last one becomes the semicolon that closes the union.
  body.back() = ';';
  body += '\n';
  ts.declare(name, typeid(records::UpdateStatus), std::move(body));
  return std::string(name);
}

void Codec<records::UpdateStatus>::write(Writer& w, const records::UpdateStatus& v) {
  const auto& texts = kStateTexts;
  w.begin_object();
  w.key("state");
  w.string(texts[v.state.index()]);
  std::visit(
      [&](const auto& s) {
        // Idle and Checking are no records, so an idle updater is written as just
        // {"state":"idle"}.
        if constexpr (Record<std::remove_cvref_t<decltype(s)>>) write_members(w, s);
      },
      v.state);
  w.end_object();
}

}  // namespace cv::json
