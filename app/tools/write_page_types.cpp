// Writes the pages' TypeScript contract to the file named on the command line. The file is
// replaced only when its text changes, so that the pages are built again only then, and by a
// rename, so that two build trees writing it at once never leave half a file.
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "commands/page_types.hpp"

namespace {

// The file's text, or none when it cannot be read (it does not exist yet).
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.ts\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::string text = cv::app::page_types_module();
  if (read_whole(out) == text) return 0;
  std::error_code ec;
  std::filesystem::create_directories(out.parent_path(), ec);
  const std::filesystem::path scratch = out.string() + "." + std::to_string(::getpid()) + ".tmp";
  std::FILE* file = std::fopen(scratch.c_str(), "wb");
  const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "cannot write %s\n", scratch.c_str());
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
