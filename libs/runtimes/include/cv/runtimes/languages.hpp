// The nine languages of the versions tab, in the order of its cards.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace cv::runtimes {

struct LanguageSpec {
  std::string_view id;
  std::string_view name;
  // Looked up in the probe's programs in this order; the first found is the
  // language's active program.
  std::span<const std::string_view> programs;
};

namespace detail {
inline constexpr std::string_view kNode[] = {"node"};
inline constexpr std::string_view kPython[] = {"python3", "python"};
inline constexpr std::string_view kRust[] = {"rustc"};
inline constexpr std::string_view kGo[] = {"go"};
inline constexpr std::string_view kJava[] = {"java"};
inline constexpr std::string_view kRuby[] = {"ruby"};
inline constexpr std::string_view kDeno[] = {"deno"};
inline constexpr std::string_view kBun[] = {"bun"};
inline constexpr std::string_view kPhp[] = {"php"};
}  // namespace detail

inline constexpr std::array<LanguageSpec, 9> kLanguages = {{
    {"node", "Node.js", detail::kNode},
    {"python", "Python", detail::kPython},
    {"rust", "Rust", detail::kRust},
    {"go", "Go", detail::kGo},
    {"java", "Java", detail::kJava},
    {"ruby", "Ruby", detail::kRuby},
    {"deno", "Deno", detail::kDeno},
    {"bun", "Bun", detail::kBun},
    {"php", "PHP", detail::kPhp},
}};

// The row of `id` (compared byte for byte), or null for any other text.
const LanguageSpec* find_language(std::string_view id);

}  // namespace cv::runtimes
