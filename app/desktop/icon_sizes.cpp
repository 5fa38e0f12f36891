// Build tool: writes the program's icon at the sizes icon themes look for,
// shrunk from the one picture the project keeps. usage: icon_sizes SOURCE.png
// OUT_DIR SIZE... (OUT_DIR/<size>.png each; a size the source is smaller than
// is refused, since an enlarged icon only looks blurred).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "cv/file_io.hpp"
#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/imaging/resize.hpp"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "icon_sizes: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return fail("usage: icon_sizes SOURCE.png OUT_DIR SIZE...");
  const std::filesystem::path source = argv[1];
  const std::filesystem::path out = argv[2];
  auto bytes = cv::read_whole_file(source);
  if (!bytes) return fail(source.string() + ": " + bytes.error().message());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  auto image = cv::imaging::decode({data, bytes->size()}, cv::imaging::Limits{});
  if (!image) return fail(source.string() + ": " + std::string(cv::imaging::text(image.error())));
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) return fail(out.string() + ": " + ec.message());
  for (int i = 3; i < argc; ++i) {
    const std::string_view word = argv[i];
    const unsigned long side = std::strtoul(argv[i], nullptr, 10);
    if (side == 0 || side > image->width || image->width != image->height)
      return fail("cannot make a " + std::string(word) + " px icon of a " + std::to_string(image->width) + "x" +
                  std::to_string(image->height) + " picture");
    const auto target = static_cast<std::uint32_t>(side);
    auto sized = target == image->width ? cv::expected<cv::imaging::Image, cv::imaging::ImageError>(*image)
                                        : cv::imaging::resize_lanczos3(*image, {target, target});
    if (!sized) return fail(std::string(cv::imaging::text(sized.error())));
    auto png = cv::imaging::encode_png(*sized);
    if (!png) return fail(std::string(cv::imaging::text(png.error())));
    const auto path = out / (std::string(word) + ".png");
    if (auto error = cv::write_whole_file(path,
                                          std::string_view(reinterpret_cast<const char*>(png->data()), png->size())))
      return fail(path.string() + ": " + error.message());
  }
  return 0;
}
