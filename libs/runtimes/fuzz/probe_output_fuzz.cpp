// Feeds arbitrary text to the reader of the probe's answer, which comes from the user's own
// shell and its start-up files. What it reads stays inside what the text said: every program
// it lists was named in a BIN line, and a version it makes of a line is a run of that line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cv/runtimes/probe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cv::runtimes;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char separator : {':', ';'}) {
    const ProbeEnv probe = parse_probe_output(text, separator);
    for (const auto& piece : probe.path)
      if (piece.empty() || text.find(piece) == std::string_view::npos) std::abort();
    for (const auto& [name, bin] : probe.tools) {
      if (text.find(name) == std::string_view::npos) std::abort();
      if (const auto version = version_from_line(bin.version_line);
          version && bin.version_line.find(*version) == std::string::npos)
        std::abort();
    }
  }
  return 0;
}
