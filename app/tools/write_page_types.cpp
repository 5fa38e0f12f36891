// Writes the pages' TypeScript contract to the file named on the command line. The file is
// replaced only when its text changes, so that the pages are built again only then, and by a
// rename, so that two build trees writing it at once never leave half a file.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cv/file_io.hpp"
#include "dispatch/page_types.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.ts\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::string text = cv::app::page_types_module();
  if (const auto current = cv::read_whole_file(out); current && *current == text) return 0;
  std::error_code ec;
  std::filesystem::create_directories(out.parent_path(), ec);
  const std::filesystem::path scratch = out.string() + "." + std::to_string(::getpid()) + ".tmp";
  if (const auto failed = cv::write_whole_file(scratch, text)) {
    std::fprintf(stderr, "cannot write %s: %s\n", scratch.c_str(), failed.message().c_str());
    std::filesystem::remove(scratch, ec);
    return 1;
  }
  std::filesystem::rename(scratch, out, ec);
  if (ec) {
    std::fprintf(stderr, "cannot write %s: %s\n", out.c_str(), ec.message().c_str());
    std::filesystem::remove(scratch, ec);
    return 1;
  }
  return 0;
}
