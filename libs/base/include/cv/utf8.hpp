// UTF-8 checks shared by the readers of outside text (JSON, paths), and the
// lossy decoding of bytes that may not be UTF-8 (child output, process names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv::utf8 {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at `i`;
// 0 when the bytes there are malformed, overlong or a surrogate; -1 when the
// text ends inside the sequence.
int sequence_length(std::string_view s, std::size_t i);

bool is_valid(std::string_view s);

// Appends the UTF-8 form of a Unicode scalar value (not a surrogate, at most
// U+10FFFF; callers decide what stands in for anything else).
void append(std::string& out, char32_t code_point);

// The text with every byte that starts no well-formed sequence replaced by
// U+FFFD, for outside text that is shown or passed on whatever it holds.
std::string replace_invalid(std::string_view s);
// Decodes bytes that arrive in pieces: a character split between two pieces
// comes out whole once its last byte arrives. Each maximal ill-formed
// subsequence becomes one U+FFFD, as browsers decode.
class Decoder {
 public:
  // The text of `bytes`, holding back the start of a character that the next
  // piece may complete.
  std::string decode(std::string_view bytes);
  // The end of the input: a character still incomplete becomes U+FFFD.
  std::string finish();

 private:
  void take(unsigned char byte, std::string& out);
  void reset();

  std::uint32_t code_point_ = 0;
  int needed_ = 0;
  int seen_ = 0;
  unsigned char lower_ = 0x80;
  unsigned char upper_ = 0xBF;
};

// The whole of `bytes` decoded, ill-formed parts replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

}  // namespace cv::utf8
