/*
 * Exercises single-instance handover, the private runtime folder, URL opening, autostart entries
 * and shortcut text against real files, sockets, locks and child processes. Tests that touch the
 * disk work in a throwaway folder, and services that read the environment get a lookup that
 * answers from a small map, so the user's own settings stay out of it. The handover tests play two
 * launches in one process: one side runs on another thread, while the test polls the listening
 * socket and accepts. The URL tests put a script named xdg-open first in PATH, and so depend on
 * process-wide state that they restore at the end.
 */
#include "cv/shell/gtk/linux_services.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

namespace cv::shell::gtk {
namespace {

// Owns one fresh folder for the length of a test. The destructor removes it with everything
// inside, so a socket, lock or entry left by one test cannot meet the next.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cv-shell-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and it
    // returns a pointer into that same buffer.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  // The lookup owns a copy of the map, so it may outlive this call. A variable not in the map
  // reads as unset, even when the real environment has it.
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
  // The mask drops the file type bits that st_mode also carries and leaves the nine permission
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(dir->c_str(), 0755);
  // The call that succeeded above must now fail: 0755 lets group and others read and enter a
  // folder that already exists.
  EXPECT_FALSE(private_runtime_dir("dev.cv.test", env));
  // Joined to the base folder, this name would climb out of it, so it is refused as a name.
  EXPECT_FALSE(private_runtime_dir("../x", env));
}

TEST(SingleInstance, LaterLaunchHandsOverArgumentsAndWorkingFolder) {
  TempDir tmp;
  const Handover first{{"corvantis"}, "/"};
  auto acquired = SingleInstance::acquire(tmp.path(), first);
  ASSERT_TRUE(acquired) << acquired.error().text();
  // The variant tells the two outcomes apart: a SingleInstance for the launch that now listens,
  // HandedOver for one whose message another launch took.
  ASSERT_TRUE(std::holds_alternative<SingleInstance>(*acquired));
  auto& instance = std::get<SingleInstance>(*acquired);

  const Handover later{{"corvantis", "toggle", "clip", "ü"}, "/home/u/work"};
  // The later launch needs this thread to accept its message, so it runs on its own. The future's
  // destructor waits for it too, which is why tmp and later, captured by reference, are declared
  // first.
  auto launch = std::async(std::launch::async, [&] { return SingleInstance::acquire(tmp.path(), later); });
  pollfd p{instance.listen_fd(), POLLIN, 0};
  // The 30 seconds are only a ceiling for slow machines; poll returns as soon as a connection is
  // pending.
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  auto got = instance.accept_one();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, later);
  auto result = launch.get();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*result));
}

// A first launch between its bind and its listen: a second first launch must neither unlink
// its socket nor become a second instance, and hands over once the first listens.
TEST(SingleInstance, ASocketNotYetListeningIsLeftToTheLaunchThatHoldsTheLock) {
  TempDir tmp;
  // The test itself plays the first launch. A flock belongs to the open file description, so the
  // descriptor that acquire opens conflicts with this one even within the same process.
  const int lock = ::open((tmp.path() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int starting = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (tmp.path() / "instance.sock").string();
  // The extra byte copies the terminating null. The whole path has to fit sun_path, which is 108
  // bytes on Linux, so the temporary folder's path must stay short.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Binding creates the socket file, but connecting to it is refused until listen is called. That
  // gap is the state under test.
  ASSERT_EQ(::bind(starting, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  const Handover later{{"corvantis", "toggle", "notes"}, "/"};
  auto launch = std::async(std::launch::async, [&] { return SingleInstance::acquire(tmp.path(), later); });
  // A timeout here means acquire has not returned after 300 ms: it neither gave up nor declared
  // itself the instance.
  EXPECT_EQ(launch.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the second launch waits while the first starts";
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0) << "the starting launch's socket is still there";
  // From here on a connection attempt can succeed, so the waiting launch gets through without
  // being started again.
  ASSERT_EQ(::listen(starting, 8), 0);
  pollfd p{starting, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  const int peer = ::accept(starting, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::array<char, 256> got{};
  const std::string expected = wire::encode_handover(later);
  std::size_t read = 0;
  // A stream socket may deliver the message in pieces, so bytes are gathered until the expected
  // length is there. A closed peer gives 0 and fails the test instead of looping.
  while (read < expected.size()) {
    const ssize_t n = ::recv(peer, got.data() + read, got.size() - read, 0);
    ASSERT_GT(n, 0);
    read += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(std::string(got.data(), read), expected);
  // This one byte is the answer that lets the waiting launch report HandedOver. MSG_NOSIGNAL turns
  // a vanished peer into an error instead of a SIGPIPE that would end the test program.
  ASSERT_EQ(::send(peer, "1", 1, MSG_NOSIGNAL), 1);
  auto result = launch.get();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*result));
  ::close(peer);
  ::close(starting);

  // The first launch ends without ever listening for good: the lock is free, and the next
  // launch takes over the leftover socket's place.
  ::close(lock);
  // Closing a bound socket does not remove its file, so a plain bind to this path would fail with
  // "address in use". Holding the lock is what entitles this launch to replace the file.
  auto next = SingleInstance::acquire(tmp.path(), later);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_TRUE(std::holds_alternative<SingleInstance>(*next));
}

TEST(SingleInstance, OversizedOrMalformedMessagesAreDropped) {
  TempDir tmp;
  auto acquired = SingleInstance::acquire(tmp.path(), Handover{{"a"}, "/"});
  ASSERT_TRUE(acquired);
  auto& instance = std::get<SingleInstance>(*acquired);
  // One byte over the limit, the smallest length that must be refused.
  const auto too_long = static_cast<std::uint32_t>(max_handover_bytes + 1);
  // Each message starts with a four-byte length, highest byte first: 65537 would be 0, 1, 0, 1.
  // The first announces too much, the second has the right length of 5 but a body that is no
  // handover, and the third stops after half a header. Brace lists are used because a string
  // literal would end at its first zero byte.
  const std::vector<std::string> messages = {
      std::string{static_cast<char>(too_long >> 24), static_cast<char>(too_long >> 16),
                  static_cast<char>(too_long >> 8), static_cast<char>(too_long)},
      std::string{0, 0, 0, 5} + "[1,2]", std::string{0, 0},  // stalls: the header never completes
  };
  for (const auto& message : messages) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (tmp.path() / "instance.sock").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The kernel completes the connection in the listen queue, before anyone accepts, so one
    // thread can play both sides in turn.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    pollfd p{instance.listen_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    // The client keeps its end open until after this call, so the half header can only end by the
    // 200 ms deadline. One instance serves all the messages, which also shows that a dropped one
    // does not stop it.
    EXPECT_FALSE(instance.accept_one(std::chrono::milliseconds(200)));
    ::close(fd);
  }
}

// Returns a connected socket that the caller has to close, or -1 with nothing left open.
int connect_to(const std::filesystem::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstance, AcceptingNeverWaitsAndAMessageTricklingInMeetsOneDeadline) {
  TempDir tmp;
  auto acquired = SingleInstance::acquire(tmp.path(), Handover{{"a"}, "/"});
  ASSERT_TRUE(acquired);
  auto& instance = std::get<SingleInstance>(*acquired);
  const auto before_accept = std::chrono::steady_clock::now();
  EXPECT_FALSE(instance.accept_peer());  // nobody is there: no wait
  // The steady clock is used for these spans because a change of the system time cannot distort
  // it.
  EXPECT_LT(std::chrono::steady_clock::now() - before_accept, std::chrono::milliseconds(100));

  // One byte every 100 ms: each read is quick, the whole message never arrives in time.
  int fd = connect_to(tmp.path() / "instance.sock");
  ASSERT_GE(fd, 0);
  // The arguments alone are 9 + 6 + 4 = 19 characters, so at 100 ms a byte the message needs at
  // least 1.9 seconds, far beyond the 400 ms given to the read.
  std::thread drip([fd] {
    const std::string message = wire::encode_handover(Handover{{"corvantis", "toggle", "clip"}, "/"});
    for (char c : message) {
      // Sending fails once the test has shut the socket down, and that ends the thread early.
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  pollfd p{instance.listen_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  auto peer = instance.accept_peer();
  ASSERT_TRUE(peer);
  const auto before_read = std::chrono::steady_clock::now();
  // The limit covers the whole message. Were it restarted for each byte, gaps of 100 ms would
  // never reach 400 ms and the read would go on to the end.
  EXPECT_FALSE(peer->read(std::chrono::milliseconds(400)));
  const auto took = std::chrono::steady_clock::now() - before_read;
  // The bounds leave room for timer slack below and a busy machine above, yet 1500 ms stays under
  // the 1.9 seconds a complete message takes.
  EXPECT_GE(took, std::chrono::milliseconds(350));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  ::shutdown(fd, SHUT_RDWR);
  // The shutdown before this makes the next send fail, so the join is short. The descriptor is
  // closed only afterwards, so its number cannot be reused while the thread still sends on it.
  drip.join();
  ::close(fd);
}

TEST(SingleInstance, HandingOverWithNobodyRunningOnlyTriesToConnect) {
  TempDir tmp;
  const auto runtime = tmp.path() / "runtime";
  auto env = tmp.env({{"XDG_RUNTIME_DIR", runtime.string()}});
  ASSERT_TRUE(std::filesystem::create_directory(runtime));
  EXPECT_EQ(existing_private_runtime_dir("dev.cv.test", env), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(runtime / "dev.cv.test"));  // looking creates nothing

  // The folder is made by hand because existing_private_runtime_dir only looks; 0700 is the mode
  // it accepts.
  ASSERT_EQ(::mkdir((runtime / "dev.cv.test").c_str(), 0700), 0);
  auto dir = existing_private_runtime_dir("dev.cv.test", env);
  ASSERT_EQ(dir, runtime / "dev.cv.test");
  auto handed = SingleInstance::hand_over_if_running(*dir, Handover{{"corvantis", "quit"}, "/"});
  ASSERT_TRUE(handed) << handed.error().text();
  // Two layers: the call itself succeeded, and the value inside says that no instance took the
  // message.
  EXPECT_FALSE(*handed);
  EXPECT_TRUE(std::filesystem::is_empty(*dir));  // no socket bound, nothing left behind

  ::chmod(dir->c_str(), 0755);  // a folder others can enter is not ours to talk through
  EXPECT_EQ(existing_private_runtime_dir("dev.cv.test", env), std::nullopt);
}

TEST(SingleInstance, HandingOverReachesARunningInstance) {
  TempDir tmp;
  auto acquired = SingleInstance::acquire(tmp.path(), Handover{{"corvantis"}, "/"});
  ASSERT_TRUE(acquired);
  auto& instance = std::get<SingleInstance>(*acquired);
  auto quit = std::async(std::launch::async, [&] {
    return SingleInstance::hand_over_if_running(tmp.path(), Handover{{"corvantis", "quit"}, "/w"});
  });
  pollfd p{instance.listen_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  // Accepting also lets the other thread's call finish, so it must come before quit.get(). The
  // extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(instance.accept_one(), (Handover{{"corvantis", "quit"}, "/w"}));
  auto handed = quit.get();
  ASSERT_TRUE(handed);
  EXPECT_TRUE(*handed);
}

TEST(XdgUrlOpener, TheHandlerGetsTheUmaskItWasGivenNotOurs) {
  TempDir tmp;
  const auto script = tmp.path() / "xdg-open";
  const auto seen = tmp.path() / "seen";
  {
    std::ofstream out(script);
    // The script writes to a .tmp file and renames it when complete, so the loop below, which
    // waits for the final name, cannot read half a result. Quoting $1 keeps a URL with a blank in
    // one piece.
    out << "#!/bin/sh\n{ umask; echo \"$1\"; } > \"" << seen.string() << ".tmp\"\nmv \"" << seen.string() << ".tmp\" \""
        << seen.string() << "\"\n";
  }
  ::chmod(script.c_str(), 0755);
  // Copied into a string because the setenv that follows may invalidate the pointer getenv
  // returned.
  const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (tmp.path().string() + ":" + old_path).c_str(), 1);
  // The two masks differ so that the result shows which one the child got: 0077 if it inherited
  // ours, 0027 if it got the opener's. The umask belongs to the whole process, so the old value is
  // put back.
  const mode_t ours = ::umask(077);
  XdgUrlOpener opener(027);
  ASSERT_TRUE(opener.open("https://example.org/a b"));
  ::umask(ours);
  ::setenv("PATH", old_path.c_str(), 1);
  // A successful open does not mean the script has finished, so the test waits for its file, at
  // most 1000 times 10 ms, or 10 seconds.
  for (int i = 0; i < 1000 && !std::filesystem::exists(seen); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(seen);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0027\nhttps://example.org/a b\n");
}

TEST(XdgAutostart, WritesAQuotedEntryAndRemovesIt) {
  TempDir tmp;
  XdgAutostart autostart("dev.cv.test", "Corvantis", "/opt/My App/corvantis", {"--background", "a\"$`\\%b"},
                         tmp.env({{"XDG_CONFIG_HOME", tmp.path().string()}}));
  // Two layers of escaping add up. Quoting puts a backslash before the quote, dollar, backtick and
  // backslash; the desktop entry's string rules then double every backslash. So a quote gets two
  // in front, and a single backslash becomes four. A percent sign is doubled because a lone one
  // starts a field code.
  EXPECT_EQ(autostart.exec_line(), R"("/opt/My App/corvantis" "--background" "a\\"\\$\\`\\\\%%b")");
  // A desktop finds the program by Exec's first word as written, before %% becomes %.
  const XdgAutostart in_percent_folder("dev.cv.test", "Corvantis", "/opt/100% tools/corvantis", {"--background"},
                                       tmp.env({{"XDG_CONFIG_HOME", tmp.path().string()}}));
  // With env as the first word the desktop finds a program without a percent sign in its name, and
  // the real path follows as an argument, where %% is turned back into %.
  EXPECT_EQ(in_percent_folder.exec_line(), R"(env "/opt/100%% tools/corvantis" "--background")");
  EXPECT_FALSE(*autostart.is_enabled());
  // The autostart folder does not exist yet, so enabling has to create it as well as the entry.
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(*autostart.is_enabled());
  std::ifstream in(tmp.path() / "autostart" / "dev.cv.test.desktop");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  // The line breaks on both sides make this match the whole Exec line, not just a part of it.
  EXPECT_NE(text.str().find("\nExec=" + autostart.exec_line() + "\n"), std::string::npos);
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(*autostart.is_enabled());
  ASSERT_TRUE(autostart.disable());  // already gone is fine
}

TEST(XdgAutostart, AnEntryUnderItsFormerNameOrForAnotherExecutableIsWrittenAgain) {
  using Entries = std::vector<std::pair<std::string, std::string>>;  // file name, Exec value
  const std::string here = R"("/home/ana/.local/bin/corvantis" "--background")";
  // Differs from the wanted entry in both path and arguments, so refreshing has a reason to write
  // it again.
  const std::string build = "[Desktop Entry]\nType=Application\nExec=\"/src/build/release/app/corvantis\"\n";
  struct Case {
    const char* name;
    Entries before;  // file name, whole text
    bool enabled;
    Entries after;
  };
  const Case cases[] = {
      {"none: nothing is written", {}, false, {}},
      {"the former name", {{"dev.cv.test.desktop", build}}, true, {{"dev.cv.desktop", here}}},
      {"another executable", {{"dev.cv.desktop", build}}, true, {{"dev.cv.desktop", here}}},
      {"both names", {{"dev.cv.desktop", build}, {"dev.cv.test.desktop", build}}, true, {{"dev.cv.desktop", here}}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto folder = tmp.path() / "autostart";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // service reads it.
    for (const auto& [file, text] : c.before) std::ofstream(folder / file) << text;
    XdgAutostart autostart("dev.cv", "Corvantis", "/home/ana/.local/bin/corvantis", {"--background"},
                           tmp.env({{"XDG_CONFIG_HOME", tmp.path().string()}}), {"dev.cv.test"});
    // Asked before refreshing, so an entry that exists only under the former name already counts
    // as switched on.
    EXPECT_EQ(*autostart.is_enabled(), c.enabled) << c.name;
    ASSERT_TRUE(autostart.refresh()) << c.name;
    Entries after;
    // Directory order is unspecified, but each case expects at most one file, so comparing the
    // lists does not depend on it.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path());
      // Declared inside the loop, so a file without an Exec line gives an empty value rather than
      // the previous file's.
      std::string line, exec;
      while (std::getline(in, line))
        if (line.starts_with("Exec=")) exec = line.substr(5);
      after.emplace_back(entry.path().filename().string(), exec);
    }
    EXPECT_EQ(after, c.after) << c.name;
    // Refreshed once, it stays as it is.
    const auto written = std::filesystem::exists(folder / "dev.cv.desktop")
                             ? std::filesystem::last_write_time(folder / "dev.cv.desktop")
                             : std::filesystem::file_time_type{};
    ASSERT_TRUE(autostart.refresh()) << c.name;
    // Where nothing was enabled there is no file, and last_write_time would throw.
    if (c.enabled) {
      EXPECT_EQ(std::filesystem::last_write_time(folder / "dev.cv.desktop"), written) << c.name;
    }
    ASSERT_TRUE(autostart.disable());
    // Empty means that neither the current nor the former name is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.name;
  }
}

// The switch shows what the desktop will do at the next log-in, and an entry the desktop switched
// off is left as it is until the user switches it on here.
TEST(XdgAutostart, AnEntryIsOnOnlyWhenTheDesktopWouldStartIt) {
  // Its Exec names another path than the service below is given, so refresh would want to rewrite
  // it; entries that are off must resist that.
  const std::string head = "[Desktop Entry]\nType=Application\nName=Corvantis\nExec=\"/opt/cv/corvantis\"\n";
  struct Case {
    const char* name;
    std::string text;
    bool on;
  };
  // The two switches treat odd values in opposite ways: Hidden=True is no boolean and leaves the
  // entry on, while the GNOME key with "yes" turns it off. Only keys inside the [Desktop Entry]
  // group count, and without that group the entry is off.
  const Case cases[] = {
      {"as the program writes it", head + "X-GNOME-Autostart-enabled=true\n", true},
      {"no switch at all", head, true},
      {"hidden: deleted for the desktop", head + "Hidden=true\n", false},
      {"hidden written as 1", head + "Hidden=1\n", false},
      {"hidden with blanks around the sign", head + "Hidden = true \n", false},
      {"not hidden", head + "Hidden=false\n", true},
      {"hidden in another case is no boolean, so not hidden", head + "Hidden=True\n", true},
      {"switched off in GNOME's settings", head + "X-GNOME-Autostart-enabled=false\n", false},
      {"GNOME's switch with a value that is no boolean", head + "X-GNOME-Autostart-enabled=yes\n", false},
      {"the later of two switches decides", head + "X-GNOME-Autostart-enabled=true\nX-GNOME-Autostart-enabled=false\n",
       false},
      {"hidden in a comment", head + "# Hidden=true\n", true},
      {"hidden in a translation's key", head + "Hidden[fr]=true\n", true},
      {"hidden only in an action's group", head + "[Desktop Action quit]\nHidden=true\n", true},
      {"no desktop group", "[Other]\nExec=corvantis\n", false},
      {"an empty file", "", false},
      {"not a desktop entry", "corvantis --background\n", false},
      {"a value that is not UTF-8 does not stop the desktop", head + "Comment=\xff\n", true},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto folder = tmp.path() / "autostart";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "dev.cv.desktop", std::ios::binary) << c.text;
    XdgAutostart autostart("dev.cv", "Corvantis", "/home/ana/.local/bin/corvantis", {"--background"},
                           tmp.env({{"XDG_CONFIG_HOME", tmp.path().string()}}), {"dev.cv.test"});
    EXPECT_EQ(*autostart.is_enabled(), c.on) << c.name;
    ASSERT_TRUE(autostart.refresh()) << c.name;
    std::ifstream in(folder / "dev.cv.desktop", std::ios::binary);
    std::stringstream after;
    after << in.rdbuf();
    // Only entries that are off are compared byte for byte, since one that is on may be rewritten
    // for its outdated Exec.
    if (!c.on) {
      EXPECT_EQ(after.str(), c.text) << c.name << ": a start-up must not switch it back on";
    }
    // An explicit enable has to win over whatever was there, be it a Hidden key, a switch set to
    // false or a file that is no desktop entry.
    ASSERT_TRUE(autostart.enable()) << c.name;
    EXPECT_TRUE(*autostart.is_enabled()) << c.name << ": switched on here, it is on";
  }
}

TEST(KeybinderAccelerator, CanonicalTextMapsToKeybinderText) {
  // Modifiers become bracketed names, letters and SPACE turn lower case, and F05 loses its zero to
  // become F5. An unknown modifier, a missing key or an unsupported one such as F25 or Tab gives
  // no text at all.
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
  // The last one has no scheme, and xdg-open would read it as an option rather than as something
  // to open.
  for (std::string_view url : {"file:///etc/passwd", "javascript:x", "--help"}) {
    EXPECT_EQ(opener.open(url).error().kind, ErrorKind::url_refused) << url;
    EXPECT_EQ(opener.open_watched(url, std::chrono::seconds(1)).error().kind, ErrorKind::url_refused) << url;
  }
}

TEST(XdgUrlOpener, AWatchedOpenReportsWhatXdgOpensExitStatusSays) {
  TempDir tmp;
  const auto script = tmp.path() / "xdg-open";
  const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (tmp.path().string() + ":" + old_path).c_str(), 1);
  // An empty failure means the open has to count as successful; otherwise it is the exact error
  // text.
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> failure;
  };
  const std::string url = "http://127.0.0.2:8080";
  // In the signal case the shell kills itself, so there is no exit status to report. In the last
  // one exec replaces the shell with a 3 second sleep, which outlasts the 700 ms the test allows,
  // and running out of time counts as success.
  const Case cases[] = {
      {"handed over", "exit 0", std::nullopt},
      {"no handler", "echo 'xdg-open: no method available' >&2; exit 3",
       "xdg-open could not open " + url + ": no program to open it with was found (exit status 3)"},
      {"the handler failed", "exit 4",
       "xdg-open could not open " + url + ": the program it chose failed (exit status 4)"},
      {"bad arguments", "exit 1",
       "xdg-open could not open " + url + ": it did not understand its arguments (exit status 1)"},
      {"another status", "exit 9", "xdg-open could not open " + url + ": it failed (exit status 9)"},
      {"ended by a signal", "kill -9 $$", "xdg-open could not open " + url + ": it was ended by signal 9"},
      // A handler that keeps xdg-open waiting while the browser runs has taken the URL.
      {"still at work", "exec sleep 3", std::nullopt},
  };
  XdgUrlOpener opener;
  for (const auto& c : cases) {
    {
      // The inner block closes the stream before the script is run: Linux refuses to execute a
      // file still open for writing, and the text might not have been flushed.
      std::ofstream out(script);
      out << "#!/bin/sh\n" << c.body << "\n";
    }
    ::chmod(script.c_str(), 0755);
    const auto before = std::chrono::steady_clock::now();
    const auto opened = opener.open_watched(url, std::chrono::milliseconds(700));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10)) << c.name;
    if (c.failure) {
      ASSERT_FALSE(opened) << c.name;
      EXPECT_EQ(opened.error(), (Error{ErrorKind::platform, *c.failure})) << c.name;
    } else {
      EXPECT_TRUE(opened) << c.name << ": " << opened.error().text();
    }
  }
  ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace cv::shell::gtk
