/*
 * Writes and reads the DROPFILES block that carries file names: a 20-byte header, then the names,
 * each closed by a null, with one more null ending the list. Writing uses UTF-16 throughout;
 * reading also takes the byte form, which it decodes as UTF-8.
 */
#include "cv/platform/dropfiles.hpp"

#include <string_view>

#include "cv/platform/utf16.hpp"
#include "little_endian.hpp"

namespace cv::platform {
namespace {

constexpr std::size_t kHeader = 20;

}  // namespace

std::vector<std::uint8_t> make_dropfiles(std::span<const std::u16string> names) {
  std::vector<std::uint8_t> block(kHeader, 0);
  block[0] = kHeader;  // pFiles
  block[16] = 1;       // fWide
  for (const auto& name : names) {
    const auto bytes = utf16_bytes_nul(name);
    block.insert(block.end(), bytes.begin(), bytes.end());
  }
  // One more UTF-16 null: the empty name at which read_dropfiles stops.
  block.push_back(0);
  block.push_back(0);
  return block;
}

std::optional<std::vector<std::u16string>> read_dropfiles(std::span<const std::uint8_t> block) {
  if (block.size() < kHeader) return std::nullopt;
  const std::uint32_t first = u32(block, 0);
  const bool wide = u32(block, 16) != 0;
  // The names may start after byte 20 but not inside the header. An offset equal to the block's
  // size gives an empty list, not a failure.
  if (first < kHeader || first > block.size()) return std::nullopt;
  std::vector<std::u16string> names;
  if (wide) {
    const std::u16string units = utf16_units(block.subspan(first));
    for (std::size_t at = 0; at < units.size();) {
      // A last name without its null runs to the end: find gives npos, which min turns into the
      // size.
      const std::size_t end = std::min(units.find(u'\0', at), units.size());
      if (end == at) break;  // the empty name ends the list
      names.push_back(units.substr(at, end - at));
      at = end + 1;
    }
  } else {
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()) + first, block.size() - first);
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
      if (end == at) break;
      names.push_back(utf8_to_utf16(bytes.substr(at, end - at)));
      at = end + 1;
    }
  }
  return names;
}

}  // namespace cv::platform
