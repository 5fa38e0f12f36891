// The file-list block of the clipboard (a DROPFILES structure): a 20-byte
// header whose first field is the offset of the names (20) and whose last
// says they are UTF-16 (1), then each name's code units with a 0 unit, then
// one more 0 unit. All fields little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cv::platform {

// 20 + the sum of 2 x (units + 1) over the names + 2 bytes.
std::vector<std::uint8_t> make_dropfiles(std::span<const std::u16string> names);

// The names of a block in their order, up to the empty name that ends the
// list or the end of the block. Narrow names (the header's last field 0) are
// read as UTF-8. None when the header is cut or points outside the block.
std::optional<std::vector<std::u16string>> read_dropfiles(std::span<const std::uint8_t> block);

}  // namespace cv::platform
