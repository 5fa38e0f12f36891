/*
 * Checks how the Windows system drive is derived from an environment lookup, and what a bundle
 * reports with and without system information. The drive cases run on any platform because the
 * fake machine takes its variables from a map.
 */
#include "cv/platform/system_info.hpp"

#include <gtest/gtest.h>

#include <map>

#include "cv/platform/fake/platform.hpp"

namespace cv::platform {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is captured by copy, so the lookup stays valid after the argument is gone.
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(WindowsSystemDrive, TheVariableOrCAndOneBackslash) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string target;
  };
  // Only an unset or unreadable variable falls back to C:. An empty one counts as set, which
  // leaves the backslash alone.
  const Case cases[] = {
      {"unset is C:", {}, "C:\\"},
      {"the variable as given", {{"SystemDrive", "D:"}}, "D:\\"},
      {"lower case stays lower case", {{"SystemDrive", "c:"}}, "c:\\"},
      {"not UTF-8 is C:", {{"SystemDrive", "\xff:"}}, "C:\\"},
      {"empty is kept", {{"SystemDrive", ""}}, "\\"},
  };
  for (const auto& c : cases) {
    fake::FakeSystemInfo machine(env_of(c.env));
    EXPECT_EQ(machine.system_drive_target(), c.target) << c.name;
  }
}

TEST(PlatformBundle, WithoutSystemInformationTheMachineReportsNothing) {
  Platform bundle(nullptr);
  EXPECT_EQ(bundle.system_info().refresh_cpu_usage(), 0.0f);
  EXPECT_EQ(bundle.system_info().refresh_memory(), MemoryFigures{});
  EXPECT_TRUE(bundle.system_info().list_disks().empty());
  auto fake = fake::make_platform();
  // Set after the bundle was built, and still seen through it.
  fake.system_info.set_cpu(12.5f, 8);
  EXPECT_EQ(fake.platform->system_info().refresh_cpu_usage(), 12.5f);
  EXPECT_EQ(fake.platform->system_info().cpu_count(), 8u);
}

}  // namespace
}  // namespace cv::platform
