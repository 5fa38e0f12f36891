/*
 * Checks the bytes make_dropfiles lays out for a list of UTF-16 names, and that read_dropfiles
 * gets the names back. The expected block is written by hand, so the two functions cannot pass by
 * sharing one mistake. A table then gives the reader altered blocks: a header it cannot use
 * answers none, while a list without names answers an empty vector.
 */
#include "cv/platform/dropfiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Dropfiles, NamesOfOneAndTwoUnitsMakeAThirtyTwoByteBlock) {
  const std::vector<std::u16string> names{u"a", u"bc"};
  const Bytes block = make_dropfiles(names);
  // The header's first four bytes give the offset of the names, 20, lowest byte first; the 1 at
  // byte 16 marks two-byte units. The size is 20 + 4 + 6 + 2 = 32.
  const Bytes expected{20,  0, 0, 0, 0,   0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // header
                       'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0,                                // names
                       0,   0};                                                           // the list's end
  EXPECT_EQ(block.size(), 32u);
  EXPECT_EQ(block, expected);
  EXPECT_EQ(read_dropfiles(block), names);
}

TEST(Dropfiles, ReadsWhatOtherProgramsWrite) {
  struct Case {
    std::string name;
    Bytes block;
    std::optional<std::vector<std::u16string>> names;
  };
  Bytes narrow{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The count keeps the NULs inside the text, where a plain C string would end.
  for (const char c : std::string("/tmp/\xC3\xA9\0/x\0\0", 11)) narrow.push_back(static_cast<std::uint8_t>(c));
  Bytes later_names = make_dropfiles(std::vector<std::u16string>{u"x"});
  later_names[0] = 22;  // two bytes of something between header and names
  // Read from offset 20, the two 9s would become a unit of the first name.
  later_names.insert(later_names.begin() + 20, {9, 9});
  Bytes unended = make_dropfiles(std::vector<std::u16string>{u"ab"});
  // 28 bytes become 24, ending right after the b.
  unended.resize(unended.size() - 4);  // neither the name's 0 unit nor the list's
  const Case cases[] = {
      {"narrow names are UTF-8", narrow, std::vector<std::u16string>{u"/tmp/\u00e9", u"/x"}},
      {"names start where the header says", later_names, std::vector<std::u16string>{u"x"}},
      {"a list cut before its end keeps what it has", unended, std::vector<std::u16string>{u"ab"}},
      {"an empty list", make_dropfiles({}), std::vector<std::u16string>{}},
      {"a header cut short", Bytes(19, 0), std::nullopt},
      {"names said to start inside the header", Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
       std::nullopt},
      {"names said to start beyond the block", Bytes{99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_dropfiles(c.block), c.names) << c.name;
}

}  // namespace
}  // namespace cv::platform
