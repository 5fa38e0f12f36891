// The list rules of the records the runtimes manager keeps in text files: the
// folders of "added.txt" and the lines of the start-up file's managed block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cv::runtimes {

// The block's own comment line begins with this.
inline constexpr std::string_view kBlockCommentPrefix = "# Added by Corvantis";

// One folder per line, blanks at both ends removed, blank lines dropped;
// duplicates and file order kept. A CR before a line's LF is such a blank.
std::vector<std::string> added_folders(std::string_view text);

// The content lines of the text between the block's markers: trailing blanks
// removed, blank lines and the comment line dropped; leading blanks stay.
std::vector<std::string> block_lines(std::string_view text);

// `lines` without every line exactly equal to one of `remove`, in order.
std::vector<std::string> remove_block_lines(const std::vector<std::string>& lines,
                                            const std::vector<std::string>& remove);

}  // namespace cv::runtimes
