/*
 * Checks how loading the web view module fails: each candidate file is tried in the order given,
 * and the one error that comes back lists every place with its reason. Neither test gets as far as
 * opening a view, so a host that does nothing is enough.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "web_views.hpp"

namespace cv::shell::gtk {
namespace {

struct NoHost final : WebViewHost {
  std::optional<Asset> asset(std::string_view) override { return std::nullopt; }
  void automation_closed() override {}
};

// A shared object that is surely there and is no web view module: the C library this test runs on.
std::filesystem::path c_library() {
  // dladdr reports which loaded object contains an address, here that of printf. An empty path
  // means the lookup failed, and the test stops on it.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&std::printf), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

TEST(WebViewModule, AModuleThatCannotBeUsedIsAnErrorNamingEveryPlaceAndWhy) {
  const auto folder = std::filesystem::temp_directory_path() / ("cv-web-views-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto missing = folder / "absent.so";
  const auto text = folder / "text.so";
  std::ofstream(text) << "not a shared object\n";
  // A real shared object gets past the loader, so it tests the later check for the entry points.
  const auto libc = c_library();
  ASSERT_FALSE(libc.empty());

  NoHost host;
  const auto loaded = load_web_views({"app", "app://localhost", "Corvantis", false}, host, {missing, text, libc});
  ASSERT_FALSE(loaded.has_value());
  const std::string& message = loaded.error().detail;
  // The loader's own words about the text file may vary between systems, so only the parts before
  // and after them are compared.
  const std::string start = "cannot load the web view module (" + missing.string() + ": missing; " + text.string() +
                            ": ";
  EXPECT_TRUE(message.starts_with(start)) << message;
  // What the loader said of the text file, then the C library, which lacks the entry point.
  EXPECT_TRUE(message.ends_with("; " + libc.string() + ": not the web view module)")) << message;

  const auto none = load_web_views({"app", "app://localhost", "Corvantis", false}, host, {});
  ASSERT_FALSE(none.has_value());
  // With no candidates the list in the brackets is simply empty.
  EXPECT_EQ(none.error().detail, "cannot load the web view module ()");
  std::filesystem::remove_all(folder);
}

TEST(WebViewModule, AModuleOfAnotherBuildIsRefusedBeforeAnyOfItRunsNamingBothFilesAndBuilds) {
  NoHost host;
  const std::filesystem::path other = CV_OTHER_BUILD_MODULE;
  const auto loaded = load_web_views({"app", "app://localhost", "Corvantis", false}, host, {other});
  ASSERT_FALSE(loaded.has_value());
  // This link leads to the running test binary, the program the message has to name.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(loaded.error().detail, "cannot load the web view module (" + other.string() +
                                       ": it is of build 0.0.1+other, but " + program + " is of build " + CV_BUILD_ID +
                                       "; " + other.string() + " has to come from the same build as the program)");
}

}  // namespace
}  // namespace cv::shell::gtk
