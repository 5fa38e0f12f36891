// The Wayland clipboard's start against compositors that misbehave: a
// socket of the test's own stands in for the compositor. None of them may
// hold the program's start or end it; each gives no Wayland clipboard, and
// the X11 one serves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "cv/platform/linux/wayland_clipboard.hpp"

namespace cv::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;

enum class Peer { Silent, ClosesAtOnce, SendsGarbage };

// A listening socket that answers its one client as told, until the test ends.
class FakeCompositor {
 public:
  explicit FakeCompositor(Peer peer) {
    path_ = std::filesystem::temp_directory_path() /
            ("cv-wl-" + std::to_string(::getpid()) + "-" + std::to_string(static_cast<int>(peer)));
    std::filesystem::remove(path_);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.string().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    serving_ = std::thread([this, peer] {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      if (peer == Peer::SendsGarbage) {
        const std::string garbage(64, '\xff');
        (void)!::write(client, garbage.data(), garbage.size());
      }
      if (peer != Peer::ClosesAtOnce) {
        char sink[4096];
        while (::read(client, sink, sizeof sink) > 0) {
        }
      }
      ::close(client);
    });
  }
  ~FakeCompositor() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    serving_.join();
    std::filesystem::remove(path_);
  }
  FakeCompositor(const FakeCompositor&) = delete;
  FakeCompositor& operator=(const FakeCompositor&) = delete;

  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
  int listener_ = -1;
  std::thread serving_;
};

TEST(WaylandConnect, ACompositorThatDoesNotAnswerGivesNoWaylandClipboardAndHoldsNothing) {
  const char* before = std::getenv("WAYLAND_DISPLAY");
  const std::string kept = before != nullptr ? before : "";
  struct Case {
    std::string name;
    Peer peer;
  };
  for (const Case& c : {Case{"silent", Peer::Silent}, Case{"closes at once", Peer::ClosesAtOnce},
                        Case{"sends garbage", Peer::SendsGarbage}}) {
    std::shared_ptr<ClipboardService> clipboard;
    const auto started = std::chrono::steady_clock::now();
    {
      FakeCompositor compositor(c.peer);
      ::setenv("WAYLAND_DISPLAY", compositor.path().c_str(), 1);
      clipboard = open_wayland_clipboard(std::make_shared<NoClipboard>());
      // The client's connection goes with the attempt, so the stand-in's thread can end.
    }
    EXPECT_EQ(clipboard, nullptr) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name << ": the start was held";
  }
  ::setenv("WAYLAND_DISPLAY", "/nonexistent/socket", 1);
  EXPECT_EQ(open_wayland_clipboard(std::make_shared<NoClipboard>()), nullptr) << "no compositor";
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(open_wayland_clipboard(std::make_shared<NoClipboard>()), nullptr) << "no Wayland session";
  if (before != nullptr) ::setenv("WAYLAND_DISPLAY", kept.c_str(), 1);
}

}  // namespace
}  // namespace cv::platform::linux_desktop
