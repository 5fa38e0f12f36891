#include "cv/records/updater.hpp"

#include <type_traits>

namespace cv::json {

void Codec<records::UpdateStatus>::write(Writer& w, const records::UpdateStatus& v) {
  // In the order of the variant's alternatives.
  static constexpr std::string_view texts[] = {"idle",        "checking",   "upToDate", "available",
                                               "downloading", "installing", "error"};
  static_assert(std::size(texts) == std::variant_size_v<decltype(v.state)>);
  w.begin_object();
  w.key("state");
  w.string(texts[v.state.index()]);
  std::visit(
      [&](const auto& s) {
        if constexpr (Record<std::remove_cvref_t<decltype(s)>>) write_members(w, s);
      },
      v.state);
  w.end_object();
}

}  // namespace cv::json
