#include "cv/shell/gtk/linux_services.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

namespace cv::shell::gtk {
namespace {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cv-shell-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  EnvLookup env(std::map<std::string, std::string> vars) const {
    return [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }

 private:
  std::filesystem::path path_;
};

TEST(PrivateRuntimeDir, CreatedForThisUserOnlyAndRefusedWhenOthersCanEnter) {
  TempDir tmp;
  auto env = tmp.env({{"XDG_RUNTIME_DIR", tmp.path().string()}});
  auto dir = private_runtime_dir("dev.cv.test", env);
  ASSERT_TRUE(dir) << dir.error().text();
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(dir->c_str(), 0755);
  EXPECT_FALSE(private_runtime_dir("dev.cv.test", env));
  EXPECT_FALSE(private_runtime_dir("../x", env));
}

TEST(SingleInstance, LaterLaunchHandsOverArgumentsAndWorkingFolder) {
  TempDir tmp;
  const Handover first{{"corvantis"}, "/"};
  auto acquired = SingleInstance::acquire(tmp.path(), first);
  ASSERT_TRUE(acquired) << acquired.error().text();
  ASSERT_TRUE(std::holds_alternative<SingleInstance>(*acquired));
  auto& instance = std::get<SingleInstance>(*acquired);

  const Handover later{{"corvantis", "toggle", "clip", "ü"}, "/home/u/work"};
  auto launch = std::async(std::launch::async, [&] { return SingleInstance::acquire(tmp.path(), later); });
  pollfd p{instance.listen_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  auto got = instance.accept_one();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, later);
  auto result = launch.get();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*result));
}

TEST(SingleInstance, OversizedOrMalformedMessagesAreDropped) {
  TempDir tmp;
  auto acquired = SingleInstance::acquire(tmp.path(), Handover{{"a"}, "/"});
  ASSERT_TRUE(acquired);
  auto& instance = std::get<SingleInstance>(*acquired);
  const auto too_long = static_cast<std::uint32_t>(max_handover_bytes + 1);
  const std::vector<std::string> messages = {
      std::string{static_cast<char>(too_long >> 24), static_cast<char>(too_long >> 16),
                  static_cast<char>(too_long >> 8), static_cast<char>(too_long)},
      std::string{0, 0, 0, 5} + "[1,2]",
      std::string{0, 0},  // stalls: the header never completes
  };
  for (const auto& message : messages) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (tmp.path() / "instance.sock").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    pollfd p{instance.listen_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    EXPECT_FALSE(instance.accept_one(std::chrono::milliseconds(200)));
    ::close(fd);
  }
}

TEST(XdgAutostart, WritesAQuotedEntryAndRemovesIt) {
  TempDir tmp;
  XdgAutostart autostart("dev.cv.test", "Corvantis", "/opt/My App/corvantis", {"--background", "a\"$`\\%b"},
                         tmp.env({{"XDG_CONFIG_HOME", tmp.path().string()}}));
  EXPECT_EQ(autostart.exec_line(),
            R"("/opt/My App/corvantis" "--background" "a\\"\\$\\`\\\\%%b")");
  EXPECT_FALSE(*autostart.is_enabled());
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(*autostart.is_enabled());
  std::ifstream in(tmp.path() / "autostart" / "dev.cv.test.desktop");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.str().find("\nExec=" + autostart.exec_line() + "\n"), std::string::npos);
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(*autostart.is_enabled());
  ASSERT_TRUE(autostart.disable());  // already gone is fine
}

TEST(KeybinderAccelerator, CanonicalTextMapsToKeybinderText) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Super+Ctrl+Alt+Shift+F5", "<Super><Ctrl><Alt><Shift>F5"},
      {"Ctrl+SPACE", "<Ctrl>space"},
      {"Super+Alt+N", "<Super><Alt>n"},
      {"Ctrl+Shift+F05", "<Ctrl><Shift>F5"},
      {"Alt+7", "<Alt>7"},
      {"Ctrl+F25", std::nullopt},
      {"Hyper+N", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl+Tab", std::nullopt},
  };
  for (const auto& [canonical, expected] : cases) EXPECT_EQ(keybinder_accelerator(canonical), expected) << canonical;
}

TEST(XdgUrlOpener, RefusesSchemesThatMustNotLeaveTheApp) {
  XdgUrlOpener opener;
  for (std::string_view url : {"file:///etc/passwd", "javascript:x", "--help"}) {
    EXPECT_EQ(opener.open(url).error().kind, ErrorKind::url_refused) << url;
  }
}

}  // namespace
}  // namespace cv::shell::gtk
