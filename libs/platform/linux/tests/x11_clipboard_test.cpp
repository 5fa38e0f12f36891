// The X11 clipboard against a real X server (run under Xvfb by the script):
// xclip and a small owner program of ours as the other programs, xclip -o
// as the reader of our writes.
#include "cv/platform/linux/x11_clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/platform/clipboard_owner.hpp"
#include "cv/platform/clipboard_reader.hpp"
#include "cv/platform/clipboard_watcher.hpp"
#include "cv/platform/clipboard_writer.hpp"
#include "cv/testing/temp_dir.hpp"
#include "cv/testing/wait.hpp"

#ifndef CV_CLIP_OWNER_FIXTURE
#error "the build names the owner program"
#endif

namespace cv::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using cv::testing::eventually;
namespace fs = std::filesystem;

// Another program, ended when the test is done with it.
class Child {
 public:
  // Starts the program with its standard output on a pipe that said() reads. If the pipe cannot be
  // made, no program is started and both members stay at -1.
  explicit Child(const std::vector<std::string>& argv) {
    int out[2];
    // With O_CLOEXEC both ends close at exec, so a program started later does not hold this pipe
    // open. The copy that dup2 puts on descriptor 1 does not carry the flag and survives.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      // Standard input ends at once, and the program's error messages stay out of the test's
      // output.
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      // execvp finds the end of the arguments by this null. It returns only on failure, and then
      // _exit ends the child without running the test program's own exit handlers.
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its copy of the write end, so a read here comes to an end when the
    // program exits instead of waiting for ever.
    out_ = out[0];
  }
  // Waits for the program after the signal, so it leaves no zombie and its X connection is closed
  // on return. The clipboard may still hear of the lost owner a little later.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Whether the program printed "ready" within a few seconds.
  bool ready() { return said("ready").has_value(); }

  // The next line of the program's that starts with `word` (within a few seconds); the lines
  // before it are passed over.
  std::optional<std::string> said(std::string_view word) {
    // One deadline for the whole call, however many lines are passed over meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      // One read can bring several lines, so those already buffered are looked at before the pipe
      // is polled. With "ready\nasked\n" buffered, said("ready") takes the first line and leaves
      // "asked\n" for the next call.
      for (std::size_t end; (end = unread_.find('\n')) != std::string::npos;) {
        std::string line = unread_.substr(0, end);
        unread_.erase(0, end + 1);
        if (line.starts_with(word)) return line;
      }
      pollfd fd{out_, POLLIN, 0};
      // Polls in slices of 100 ms so that the deadline is looked at again even when the program
      // prints nothing.
      if (std::chrono::steady_clock::now() > deadline || ::poll(&fd, 1, 100) < 0) return std::nullopt;
      char buffer[256];
      if ((fd.revents & POLLIN) != 0) {
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        // The program has closed its output, so no further line can come; an unfinished last line
        // is not returned.
        if (n <= 0) return std::nullopt;
        unread_.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }

  void signal(int number) const { ::kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string unread_;
};

// The target is quoted because a name such as "text/plain;charset=utf-8" holds a semicolon, at
// which the shell would end the command. The result is empty both when the target is not offered
// and when xclip fails.
std::string xclip_out(const std::string& target, const std::string& selection = "clipboard") {
  const std::string command = "xclip -o -selection " + selection + " -t '" + target + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[65536];
  // Appends by count, so the zero bytes inside a picture are kept.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The PNG with a tEXt chunk before its end: a picture made again from its pixels loses it.
Bytes with_text_chunk(Bytes png, std::string_view key, std::string_view text) {
  // Holds the chunk's type and data together, because PNG's checksum covers those two and leaves
  // out the length.
  Bytes chunk{'t', 'E', 'X', 't'};
  chunk.insert(chunk.end(), key.begin(), key.end());
  // A zero byte separates the keyword from the text in a tEXt chunk.
  chunk.push_back(0);
  chunk.insert(chunk.end(), text.begin(), text.end());
  // The CRC-32 that PNG uses: it starts with all bits set, works from the lowest bit up, and is
  // inverted at the end.
  std::uint32_t crc = 0xffffffff;
  for (const std::uint8_t byte : chunk) {
    crc ^= byte;
    // The term 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
    // polynomial is mixed in only when a 1 is shifted out. For example, 2 becomes 1, and 1 becomes
    // 0xedb88320.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  crc = ~crc;
  const auto big_endian = [](std::uint32_t v) {
    return Bytes{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  };
  // The length counts the data without the four bytes of the type. "Comment", the zero byte and
  // "made by a camera" make 7 + 1 + 16 = 24, so the chunk begins with the bytes 0, 0, 0, 24.
  Bytes whole = big_endian(static_cast<std::uint32_t>(chunk.size() - 4));
  whole.insert(whole.end(), chunk.begin(), chunk.end());
  const Bytes tail = big_endian(crc);
  whole.insert(whole.end(), tail.begin(), tail.end());
  png.insert(png.end() - 12, whole.begin(), whole.end());  // IEND is the last 12 bytes
  return png;
}

// The lines in byte order, each ended by a line feed.
std::string sorted_lines(const std::string& text) {
  // Makes lists comparable whatever order they are served in and whether or not they end in a line
  // feed: "b\na" and "b\na\n" both give "a\nb\n".
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // Without a further line feed, `end` is npos and the count is far too large; substr cuts it
    // off at the end of the text.
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (const auto& line : lines) joined += line + "\n";
  return joined;
}

// An X server resets when its last client leaves, and refuses connections
// meanwhile; between two tests every client may be gone. One connection
// held for the whole program keeps the server up.
class ServerKeptUp : public ::testing::Environment {
 public:
  // Runs before the first test and is undone after the last. The connection carries no requests;
  // being open is its whole use.
  void SetUp() override { connection_ = xcb_connect(nullptr, nullptr); }
  void TearDown() override { xcb_disconnect(connection_); }

 private:
  xcb_connection_t* connection_ = nullptr;
};
// Registered while static objects are initialised, so it is in place before the tests run.
// GoogleTest takes ownership and deletes it, and the variable exists just to make the call happen.
[[maybe_unused]] const auto* const kServerKeptUp = ::testing::AddGlobalTestEnvironment(new ServerKeptUp);

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display; run this program under Xvfb";
    clipboard = open_x11_clipboard();
    ASSERT_TRUE(clipboard);
    // Registered on this test's own clipboard and used by read() for the rest of the test.
    formats = register_clipboard_formats(*clipboard);
  }

  fs::path file_with(const std::string& name, std::string_view content) {
    const fs::path path = dir / name;
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // content is complete before another program opens the file.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Runs another program that takes CLIPBOARD over, and waits until it has: the sequence
  // number alone also moves when the previous owner goes, which may be seen only now.
  std::unique_ptr<Child> another_owner(const std::vector<std::string>& argv, bool says_ready) {
    // Taken before the program starts, so even an immediate takeover shows as a change.
    const std::uint32_t before = clipboard->sequence_number();
    const std::string program = fs::path(argv[0]).filename().string();
    auto child = std::make_unique<Child>(argv);
    // The fixture program announces itself with a line; xclip does not, so for it the wait below
    // is all there is.
    if (says_ready) {
      EXPECT_TRUE(child->ready());
    }
    // The name alone would not do either: when the same program owned the clipboard before, it
    // matches at once, and only the moved number tells the new owner from the old.
    EXPECT_TRUE(eventually([&] {
      return clipboard->sequence_number() != before && clipboard_owner_app(*clipboard) == program;
    })) << program
        << " did not take CLIPBOARD";
    return child;
  }

  // xclip taking PRIMARY with a text, once it serves it.
  std::unique_ptr<Child> another_primary_owner(const std::string& text) {
    // With -quiet, xclip stays in the foreground, so the process that serves the text is the one
    // the Child ends. Without it, xclip would go on in the background after the Child was gone.
    auto child = std::make_unique<Child>(std::vector<std::string>{"xclip", "-i", "-selection", "primary", "-quiet",
                                                                  file_with("selected", text).string()});
    // Asks for PRIMARY's text until it matches, because the waits of another_owner() look at
    // CLIPBOARD.
    EXPECT_TRUE(eventually([&] { return xclip_out("UTF8_STRING", "primary") == text; }));
    return child;
  }

  std::unique_ptr<Child> xclip(const fs::path& file, const std::string& target) {
    return another_owner({"xclip", "-i", "-selection", "clipboard", "-quiet", "-t", target, file.string()}, false);
  }

  std::unique_ptr<Child> fixture(std::vector<std::string> args) {
    args.insert(args.begin(), CV_CLIP_OWNER_FIXTURE);
    return another_owner(args, true);
  }

  ClipRead read() { return read_clipboard(*clipboard, formats); }

  // Blocks until the program reports that a question has reached it, which is the moment a test
  // needs to act in the middle of a read.
  static bool busy_was_asked(Child& busy) { return busy.said("asked").has_value(); }

  // What our owner program offers, and what the reader makes of it.
  struct OfferCase {
    std::string name;
    // A target is followed by ":" and its content, or by "@" and a file that holds it; options
    // come before the targets. Files serve for content with zero bytes, which an argument cannot
    // carry, and for content longer than Linux allows in one argument.
    std::vector<std::string> args;
    // Empty when the read has to fail; the reason for the failure is not compared.
    std::optional<ClipContent> expected;
  };
  void expect_each_read(std::span<const OfferCase> cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Ended at the close of each round, so the next case starts its own program as the new
      // owner. A failed ASSERT leaves the helper, and the cases after it are not run.
      const auto owner = fixture(c.args);
      const auto content = read();
      ASSERT_EQ(content.has_value(), c.expected.has_value());
      if (content) {
        EXPECT_TRUE(*content == *c.expected);
      }
      // The owner is named even when its content was not read.
      EXPECT_EQ(clipboard_owner_app(*clipboard), "cv_clip_owner_fixture");
    }
  }

  std::shared_ptr<ClipboardService> clipboard;
  ClipFormats formats;
  cv::testing::TempDir temp;
  // A reference into `temp`, so it has to be declared after it: members are initialised in the
  // order of their declaration.
  const fs::path& dir = temp.path();
};

TEST_F(X11ClipboardTest, ReadsWhatXclipOffers) {
  const std::string mib(1 << 20, 'm');
  // Three by two pixels of four bytes each, 24 bytes in all. The test expects the encoded PNG back
  // byte for byte.
  const imaging::Image picture{3, 2, Bytes(3 * 2 * 4, 200)};
  const Bytes png = *imaging::encode_png(picture);
  const fs::path a = file_with("a b.txt", "x");
  struct Case {
    std::string name;
    std::string target;
    std::string content;
    ClipContent expected;
  };
  // The text with \xFF is written as two literals because a hexadecimal escape runs on as long as
  // it can, and the "b" would become part of it. The JPEG case is no real picture: its bytes come
  // back under the type they were offered as.
  const Case cases[] = {
      {"a text", "UTF8_STRING", "caf\xC3\xA9 \xF0\x9F\x98\x80", ClipText{"caf\xC3\xA9 \xF0\x9F\x98\x80"}},
      {"a text of 1 MiB", "UTF8_STRING", mib, ClipText{mib}},
      {"bad UTF-8 reads as U+FFFD", "UTF8_STRING",
       "a\xFF"
       "b",
       ClipText{"a\xEF\xBF\xBD"
                "b"}},
      {"a PNG", "image/png", std::string(png.begin(), png.end()), ClipImage{"image/png", png}},
      {"a JPEG alone, kept as it came", "image/jpeg", "\xFF\xD8\xFF\xE0 a photo",
       ClipImage{"image/jpeg", bytes_of("\xFF\xD8\xFF\xE0 a photo")}},
      {"a URI list", "text/uri-list", "file://" + fs::path(a).string().replace(a.string().find(' '), 1, "%20") + "\r\n",
       ClipFiles{{a.string()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto owner = xclip(file_with("offer", c.content), c.target);
    const auto content = read();
    ASSERT_TRUE(content.has_value());
    EXPECT_TRUE(*content == c.expected);
    EXPECT_EQ(clipboard_owner_app(*clipboard), "xclip");
  }
}

TEST_F(X11ClipboardTest, ReadsAFileManagersCopyAndHonoursMarkers) {
  const std::string photos = "file:///home/u/Photos";
  // Four zero bytes, put in a file because a command-line argument ends at its first zero byte.
  const std::string zero_file = file_with("zero", std::string(4, '\0')).string();
  // In the first case the targets name different paths on purpose, so the result shows which one
  // was read. The ignore marker has no content and counts by its name alone, whereas the password
  // manager's hint counts only when it says "secret". The last text takes 100 chunks of 1000
  // bytes.
  const OfferCase cases[] = {
      {"a file manager's copy beats its URI list and its text",
       {"x-special/gnome-copied-files:copy\nfile:///home/u/My%20Notes.txt\n" + photos,
        "text/uri-list:file:///elsewhere\r\n", "UTF8_STRING:/home/u/My Notes.txt"},
       ClipFiles{{"/home/u/My Notes.txt", "/home/u/Photos"}}},
      {"a URI list without a file manager's copy",
       {"text/uri-list:" + photos + "\r\n", "UTF8_STRING:x"},
       ClipFiles{{"/home/u/Photos"}}},
      {"a password manager's secret is not read",
       {"UTF8_STRING:hunter2", "x-kde-passwordManagerHint:secret"},
       std::nullopt},
      {"a password manager's other hints are no marker",
       {"UTF8_STRING:hunter2", "x-kde-passwordManagerHint:public"},
       ClipText{"hunter2"}},
      {"a target named like a marker is one", {"UTF8_STRING:hidden", "Clipboard Viewer Ignore:"}, std::nullopt},
      {"history refused by a 0 is not read",
       {"UTF8_STRING:hidden", "CanIncludeInClipboardHistory@" + zero_file},
       std::nullopt},
      {"a text as text/plain", {"text/plain;charset=utf-8:plain"}, ClipText{"plain"}},
      {"text served in small chunks",
       {"--incr-chunk", "1000", "UTF8_STRING:" + std::string(100000, 'i')},
       ClipText{std::string(100000, 'i')}},
  };
  expect_each_read(cases);
}

TEST_F(X11ClipboardTest, ReadsTextFromEveryTargetOlderProgramsOfferInOrder) {
  // Each "a" is one byte in Latin-1 and in UTF-8, so this text is exactly at the limit in both.
  const std::string latin1_at_cap(ClipCaps::kTextUtf8, 'a');
  // The option --as sets the type that the TEXT answer claims, and the reader decodes by that. The
  // order tested is UTF8_STRING, text/plain with its charset, text/plain, STRING, then TEXT. In
  // the last case each \xE9 doubles: half the cap plus one characters fit as Latin-1 but come to
  // more bytes than the cap as UTF-8.
  const OfferCase cases[] = {
      {"text/plain alone, as UTF-8", {"text/plain:caf\xC3\xA9"}, ClipText{"caf\xC3\xA9"}},
      {"STRING alone is Latin-1", {"STRING:caf\xE9 \xBD"}, ClipText{"caf\xC3\xA9 \xC2\xBD"}},
      {"TEXT answered as STRING is Latin-1", {"--as", "STRING", "TEXT:caf\xE9"}, ClipText{"caf\xC3\xA9"}},
      {"TEXT answered as UTF8_STRING is UTF-8",
       {"--as", "UTF8_STRING", "TEXT:\xF0\x9F\x98\x80"},
       ClipText{"\xF0\x9F\x98\x80"}},
      {"TEXT answered as a compound text of Latin-1 alone",
       {"--as", "COMPOUND_TEXT", "TEXT:caf\xE9"},
       ClipText{"caf\xC3\xA9"}},
      {"TEXT answered as a compound text that switches character sets is not read",
       {"--as", "COMPOUND_TEXT", "TEXT:\x1B$(B\x30\x21"},
       std::nullopt},
      {"TEXT answered in another type is not read", {"--as", "image/png", "TEXT:x"}, std::nullopt},
      {"UTF8_STRING comes first",
       {"UTF8_STRING:utf8", "text/plain;charset=utf-8:charset", "STRING:latin1"},
       ClipText{"utf8"}},
      {"text/plain;charset=utf-8 before text/plain",
       {"text/plain;charset=utf-8:charset", "text/plain:plain"},
       ClipText{"charset"}},
      {"text/plain before STRING", {"text/plain:plain", "STRING:latin1"}, ClipText{"plain"}},
      {"STRING before TEXT", {"STRING:latin1", "--as", "UTF8_STRING", "TEXT:text"}, ClipText{"latin1"}},
      {"a password manager's secret is not read as STRING either",
       {"STRING:hunter2", "x-kde-passwordManagerHint:secret"},
       std::nullopt},
      {"Latin-1 of the longest text read",
       {"--incr-chunk", "65536", "STRING@" + file_with("at-cap", latin1_at_cap).string()},
       ClipText{latin1_at_cap}},
      {"one Latin-1 character more is too long",
       {"--incr-chunk", "65536", "STRING@" + file_with("over-cap", latin1_at_cap + "a").string()},
       std::nullopt},
      {"Latin-1 whose UTF-8 is beyond the longest text",
       {"--incr-chunk", "65536",
        "STRING@" + file_with("wide", std::string(ClipCaps::kTextUtf8 / 2 + 1, '\xE9')).string()},
       std::nullopt},
  };
  expect_each_read(cases);
}

TEST_F(X11ClipboardTest, AnOwnerGoingAwayLeavesTheClipboardWithoutOwnerAndIsNoTake) {
  auto owner = fixture({"UTF8_STRING:copied"});
  // Counted while the owner is still there, so the checks below can tell a loss from a take.
  const std::uint32_t takes = clipboard->owner_takes();
  EXPECT_FALSE(clipboard->lost_its_owner());
  const std::uint32_t before = clipboard->sequence_number();
  owner.reset();
  // The sequence number moves for a loss as well, while owner_takes() must stay where it was.
  ASSERT_TRUE(eventually([&] { return clipboard->sequence_number() != before; }));
  EXPECT_TRUE(clipboard->lost_its_owner());
  EXPECT_EQ(clipboard->owner_takes(), takes);
  EXPECT_FALSE(read().has_value());

  // A new owner, here the program itself, ends the state of loss.
  ASSERT_TRUE(write_clipboard_text(*clipboard, "ours").has_value());
  EXPECT_FALSE(clipboard->lost_its_owner());
  EXPECT_EQ(clipboard->owner_takes(), takes + 1) << "the program's own write is a take";
}

TEST_F(X11ClipboardTest, AClearIsNoLossAndOnlyOurOfferIsOurs) {
  EXPECT_FALSE(clipboard->owned_by_this_program()) << "before our first write";
  ASSERT_TRUE(write_clipboard_text(*clipboard, "ours").has_value());
  EXPECT_TRUE(clipboard->owned_by_this_program());
  const auto owner = fixture({"UTF8_STRING:copied"});
  EXPECT_FALSE(clipboard->owned_by_this_program());
  const std::uint32_t before = clipboard->sequence_number();
  // xsel clears the selection while the fixture program is still running, unlike the test before,
  // where the owner exited. Both leave no owner, but only the exit counts as a loss.
  ASSERT_EQ(std::system("xsel --clipboard --clear"), 0);
  ASSERT_TRUE(eventually([&] { return clipboard->sequence_number() != before; }));
  EXPECT_FALSE(clipboard->lost_its_owner()) << "the clipboard was cleared on purpose";
  EXPECT_FALSE(clipboard->owned_by_this_program());
  EXPECT_FALSE(read().has_value());
}

TEST_F(X11ClipboardTest, TextForThePasteKeysIsServedOnPrimaryToo) {
  struct Case {
    std::string name;
    std::string text;
    std::string targets;
    std::string as_string;
    std::string as_text;
  };
  // A text that Latin-1 can hold is also offered as STRING, with \xC3\xA9 turned into \xE9, and
  // TEXT gives the same bytes. The emoji cannot be converted, so STRING is missing from the
  // targets and reads as empty, and TEXT answers in UTF-8.
  const Case cases[] = {
      {"Latin-1 text", "h\xC3\xA9llo", "STRING\nTARGETS\nTEXT\nUTF8_STRING\ntext/plain;charset=utf-8\n", "h\xE9llo",
       "h\xE9llo"},
      {"text beyond Latin-1", "\xF0\x9F\x98\x80", "TARGETS\nTEXT\nUTF8_STRING\ntext/plain;charset=utf-8\n", "",
       "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_clipboard_text(*clipboard, c.text).has_value());
    // PRIMARY is filled by this call; the write before it is what the clipboard itself serves.
    ASSERT_TRUE(offer_text_to_paste_keys(*clipboard, c.text).has_value());
    EXPECT_EQ(xclip_out("UTF8_STRING", "primary"), c.text);
    EXPECT_EQ(xclip_out("STRING", "primary"), c.as_string);
    EXPECT_EQ(xclip_out("TEXT", "primary"), c.as_text);
    EXPECT_EQ(sorted_lines(xclip_out("TARGETS", "primary")), c.targets);
    EXPECT_EQ(xclip_out("UTF8_STRING"), c.text) << "the clipboard holds it as well";
  }
  // Held in a variable because the selection lasts only as long as the program that serves it.
  const auto selected = another_primary_owner("selected elsewhere");
  EXPECT_EQ(xclip_out("UTF8_STRING", "primary"), "selected elsewhere") << "a later selection replaces it";
}

TEST_F(X11ClipboardTest, TransfersStopAtTheirCapAndASilentOwnerIsGivenUp) {
  {
    // Not a real PNG: the reader goes by the target's name and the size, so a run of one letter is
    // enough to test the cap.
    const std::string at_cap(ClipCaps::kPng, 'p');
    const auto owner = fixture({"--incr-chunk", "65536", "image/png@" + file_with("cap.png", at_cap).string()});
    const auto content = read();
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(std::get<ClipImage>(*content).bytes.size(), ClipCaps::kPng) << "a PNG of exactly its cap";
  }
  {
    const auto owner = fixture(
        {"--incr-chunk", "65536", "image/png@" + file_with("over.png", std::string(ClipCaps::kPng + 1, 'p')).string()});
    EXPECT_FALSE(read().has_value()) << "one byte more";
  }
}

// A busy program answers its TARGETS late, and meanwhile a password manager
// copies a secret: the markers said nothing because they were the busy
// program's, and the text would be the secret.
TEST_F(X11ClipboardTest, ASecretCopiedWhileTheOwnerBeforeStillAnswersIsNeverRead) {
  // Two delays with ten attempts each, because where the takeover falls within the read differs
  // from run to run.
  for (const char* delay : {"40", "150"}) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      SCOPED_TRACE(std::string("answer after ") + delay + " ms, attempt " + std::to_string(attempt));
      // Started ahead of time and kept waiting, since starting a program in the middle of the read
      // could take longer than the delay being tested.
      Child secret(
          {CV_CLIP_OWNER_FIXTURE, "--take-on-signal", "UTF8_STRING:hunter2", "x-kde-passwordManagerHint:secret"});
      // The signal may be sent only after this line: before the program handles SIGUSR1, the
      // signal would end it.
      ASSERT_TRUE(secret.said("waiting"));
      const auto busy = fixture({"--targets-after", delay, "UTF8_STRING:plain"});
      ClipRead content;
      // The read blocks while the busy owner delays, so it gets its own thread. `content` is not
      // looked at here until that thread is joined.
      std::thread reading([&] { content = read(); });
      // Waits until the busy owner has been asked, so the takeover falls between the question and
      // its answer. The result is asserted only after the join, because leaving the test with a
      // running thread would end the whole program.
      const bool asked = busy_was_asked(*busy);
      secret.signal(SIGUSR1);
      reading.join();
      ASSERT_TRUE(asked);
      ASSERT_FALSE(content.has_value()) << "read " << std::get<ClipText>(*content).text;
      EXPECT_EQ(content.error(), ClipSkip::Marked);
    }
  }
}

TEST_F(X11ClipboardTest, AnOwnerSlowToAnswerIsWaitedForUntilAnotherCopyOrOurWrite) {
  {
    // Each answer comes 1000 ms late, so a read that needs the list of targets and then the text
    // takes about two seconds and must still succeed.
    const auto owner = fixture({"--each-after", "1000", "UTF8_STRING:slow"});
    const auto content = read();
    ASSERT_TRUE(content.has_value());
    EXPECT_TRUE(*content == ClipContent(ClipText{"slow"}));
  }
  {
    const auto owner = fixture({"--silent", "UTF8_STRING:never"});
    const auto started = std::chrono::steady_clock::now();
    const auto content = read();
    ASSERT_FALSE(content.has_value());
    EXPECT_EQ(content.error(), ClipSkip::NoAnswer);
    // The two bounds enclose the reader's patience: it must not give up before two seconds, nor
    // hold on for five.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s) << "a person waits that long";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
  struct Case {
    std::string name;
    std::function<void()> meanwhile;
    std::string read;
  };
  // Lives outside the lambda: an owner kept inside it would be ended when the lambda returns,
  // perhaps before the reader had fetched its text.
  std::unique_ptr<Child> later;
  const Case cases[] = {
      {"another program's copy", [&] { later = fixture({"UTF8_STRING:copied meanwhile"}); }, "copied meanwhile"},
      {"our own write", [&] { ASSERT_TRUE(write_clipboard_text(*clipboard, "picked").has_value()); }, "picked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto silent = fixture({"--silent", "UTF8_STRING:never"});
    ClipRead content;
    std::thread reading([&] { content = read(); });
    // Gives the read time to ask the silent owner and get stuck waiting, so that what happens next
    // interrupts it.
    std::this_thread::sleep_for(300ms);
    const auto started = std::chrono::steady_clock::now();
    c.meanwhile();
    reading.join();
    // Counted from the interruption and including the start of the new owner. One second is less
    // than the two that a silent owner is given, so the read cannot have waited those out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "the wait gave way";
    ASSERT_TRUE(content.has_value());
    // The interrupted read does not fail; it goes on to give what the new owner holds.
    EXPECT_TRUE(*content == ClipContent(ClipText{c.read}));
    later.reset();
  }
}

// xclip writes a 20 MB picture in one request, and the X server takes a
// quarter of a second or more over it before its notice comes.
TEST_F(X11ClipboardTest, APictureWhoseOwnerIsSlowToAnswerIsStillRead) {
  // Two MiB answered 700 ms late: the delay must be taken for a slow owner and not for a silent
  // one.
  const std::string picture(2 * 1024 * 1024, 'p');
  const auto owner = fixture({"--answer-after", "700", "image/png@" + file_with("slow.png", picture).string()});
  const auto content = read();
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(std::get<ClipImage>(*content).bytes.size(), picture.size());
}

// xclip sends what is over 16 MB in chunks and answers nobody else until its
// transfer is over, so a read that gives up half-way must still take the rest.
TEST_F(X11ClipboardTest, APictureTooBigToKeepLeavesItsOwnerFreeToAnswer) {
  // Eight MiB over the cap, so a large part of the transfer is still to come when the reader has
  // seen enough.
  const std::string picture(ClipCaps::kPng + 8 * 1024 * 1024, 'p');
  const auto owner = xclip(file_with("big.png", picture), "image/png");
  EXPECT_FALSE(read().has_value()) << "over the cap";
  const auto open = clipboard->try_open();
  ASSERT_TRUE(open);
  const auto png = clipboard->register_format("PNG");
  // xclip offers the picture as image/png, and it is found here under the format named "PNG".
  EXPECT_TRUE(open->is_format_available(png)) << "xclip answers again";
  // The limit is passed in as the picture's full size, so the same picture that read() refused now
  // comes whole: the cap belongs to the reader and not to the transfer.
  const auto whole = open->read_block(png, picture.size());
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), picture.size());
}

TEST_F(X11ClipboardTest, OurWritesReadBackWithXclip) {
  ASSERT_TRUE(write_clipboard_text(*clipboard, "h\xC3\xA9llo").has_value());
  EXPECT_EQ(xclip_out("UTF8_STRING"), "h\xC3\xA9llo");
  EXPECT_EQ(xclip_out("text/plain;charset=utf-8"), "h\xC3\xA9llo");
  // Sorted first, as the order of the targets is not part of what is tested. In byte order the
  // upper-case names come before the lower-case ones.
  EXPECT_EQ(sorted_lines(xclip_out("TARGETS")),
            "STRING\nTARGETS\nTEXT\nUTF8_STRING\napplication/x-corvantis-offer\ntext/plain;charset=utf-8\n")
      << "every offer carries the program's own target";
  EXPECT_EQ(xclip_out("STRING"), "h\xE9llo") << "older programs read Latin-1";
  // The owner is this test program itself, so the line depends on the name of its executable.
  EXPECT_EQ(clipboard_owner_app(*clipboard), "cv_platform_linux_x11_tests");

  const std::string mib(1 << 20, 'w');
  ASSERT_TRUE(write_clipboard_text(*clipboard, mib).has_value());
  EXPECT_EQ(xclip_out("UTF8_STRING"), mib) << "served in chunks";

  // The secret is still served as text, since a person wants to paste it; the hint is added beside
  // it.
  ASSERT_TRUE(write_clipboard_text(*clipboard, "hunter2", TextSensitivity::Secret).has_value());
  EXPECT_EQ(xclip_out("UTF8_STRING"), "hunter2");
  EXPECT_EQ(xclip_out("x-kde-passwordManagerHint"), "secret") << "other history keepers are told";
  EXPECT_FALSE(read().has_value()) << "our reader leaves a secret alone";

  const fs::path notes = file_with("My Notes.txt", "x");
  fs::create_directories(dir / "Photos");
  // The last path does not exist. The write succeeds all the same, and the lists below name only
  // the other two.
  const std::vector<std::string> paths{notes.string(), (dir / "Photos").string(), (dir / "gone").string()};
  ASSERT_TRUE(write_clipboard_files(*clipboard, paths).has_value());
  // The expected paths are resolved first, as the temporary folder may lie behind a symbolic link
  // and the URIs carry the resolved path.
  const std::string base = "file://" + fs::canonical(dir).string();
  // The two lists differ in form: the URI list ends each line with a carriage return and a line
  // feed, while the file managers' list starts with "copy" and has no line end after its last
  // entry.
  EXPECT_EQ(xclip_out("text/uri-list"), base + "/My%20Notes.txt\r\n" + base + "/Photos\r\n");
  EXPECT_EQ(xclip_out("x-special/gnome-copied-files"), "copy\n" + base + "/My%20Notes.txt\n" + base + "/Photos");
  EXPECT_EQ(xclip_out("UTF8_STRING"),
            fs::canonical(dir).string() + "/My Notes.txt\n" + fs::canonical(dir).string() + "/Photos")
      << "the paths as a text, for terminals";

  // Four pixels of red, green, blue and alpha, with the alphas 255, 128, 0 and 255, so a lost or
  // flattened alpha would show.
  const imaging::Image picture{2, 2, {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0, 10, 11, 12, 255}};
  // The added comment would vanish if the picture were encoded again, so equal bytes below prove
  // it was passed through untouched.
  const Bytes encoded = with_text_chunk(*imaging::encode_png(picture), "Comment", "made by a camera");
  ASSERT_TRUE(write_clipboard_image(*clipboard, encoded).has_value());
  const std::string png = xclip_out("image/png");
  EXPECT_EQ(png, std::string(encoded.begin(), encoded.end())) << "a PNG goes as it is";
  const auto decoded = imaging::decode(bytes_of(png), {});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->rgba[0], 1);
  // Index 7 is the alpha of the second pixel, which occupies indices 4 to 7.
  EXPECT_EQ(decoded->rgba[7], 128);
  EXPECT_EQ(sorted_lines(xclip_out("TARGETS")), "TARGETS\napplication/x-corvantis-offer\nimage/png\n");
  const auto read_back = read_clipboard_image_png(*clipboard);
  // The outer layer says whether the read worked, the inner one whether there was a picture; both
  // are needed before the double dereference below.
  ASSERT_TRUE(read_back.has_value() && read_back->has_value());
  EXPECT_EQ(imaging::decode(**read_back, {}).value().size(), (imaging::Size{2, 2}));
}

// Records what each change reads, as the capture will.
struct Recorder {
  // Handles each sequence number once. Only texts are recorded: a failed read or another kind
  // leaves no trace, so the length of the list counts texts and not changes.
  void operator()(ClipboardWatch& watch) {
    const std::uint32_t now = watch.clipboard.sequence_number();
    if (now == watch.last_sequence) return;
    watch.last_sequence = now;
    auto content = read_clipboard(watch.clipboard, watch.formats);
    // Taken after the read, so a test polling read_texts() is not held up by a slow owner.
    std::lock_guard lock(mutex);
    if (content && std::holds_alternative<ClipText>(*content)) reads.push_back(std::get<ClipText>(*content).text);
  }
  std::vector<std::string> read_texts() {
    std::lock_guard lock(mutex);
    return reads;
  }
  std::mutex mutex;
  std::vector<std::string> reads;
};

// A requestor of its own that asks for CLIPBOARD's text and waits for the owner's answer,
// whatever it is, on its own connection.
class Requestor {
 public:
  // The answer to a selection request is delivered to a window, so a tiny one is made and never
  // shown. An input-only window must have depth 0, which is the value of XCB_COPY_FROM_PARENT.
  Requestor() : c_(xcb_connect(nullptr, nullptr)) {
    window_ = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    // Each name needs a round trip to the server. Looking them up here leaves ask() with a single
    // request, sent close to the start of the competing write.
    clipboard_ = atom("CLIPBOARD");
    utf8_ = atom("UTF8_STRING");
    property_ = atom("CV_TEST_ANSWER");
  }
  ~Requestor() { xcb_disconnect(c_); }
  Requestor(const Requestor&) = delete;
  Requestor& operator=(const Requestor&) = delete;

  void ask() {
    xcb_convert_selection(c_, window_, clipboard_, utf8_, property_, XCB_CURRENT_TIME);
    // xcb buffers requests; without the flush the question might not leave until much later.
    xcb_flush(c_);
  }
  // Whether the owner's answer to the question came within the wait.
  bool answered_within(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // Empties xcb's own queue before waiting on the socket: an event that was already read in
      // would not wake poll().
      while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        // The top bit marks an event sent by another client, which is how an owner's answer
        // arrives, so it is masked off before the type is compared.
        const bool notify = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        std::free(event);
        // A refusal comes as the same kind of event, so it counts as an answer too.
        if (notify) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    // A lookup without a reply gives XCB_ATOM_NONE, and free() accepts the null pointer.
    const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
  }

  xcb_connection_t* c_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
  xcb_atom_t utf8_ = XCB_ATOM_NONE;
  xcb_atom_t property_ = XCB_ATOM_NONE;
};

// A question that reaches the serving connection while a write on another thread waits for a
// reply there is read off the socket by that write; the serving thread still has to answer it.
TEST_F(X11ClipboardTest, AQuestionAskedWhileWeWriteIsAnswered) {
  // Makes this program the owner before the first question, so the requestor is asking us from
  // round 0 on.
  ASSERT_TRUE(write_clipboard_text(*clipboard, "the first write").has_value());
  Requestor requestor;
  // Whether the question lands in the middle of a write is a matter of timing, so it is tried 200
  // times.
  for (int i = 0; i < 200; ++i) {
    std::thread writer([&] { (void)write_clipboard_text(*clipboard, "write " + std::to_string(i)); });
    requestor.ask();
    // Joined before the assertion, which would otherwise leave the test with a running thread.
    // Each round also takes its own answer, so none is left over to pass for the next.
    writer.join();
    ASSERT_TRUE(requestor.answered_within(3s)) << "the question asked during write " << i << " was never answered";
  }
}

TEST_F(X11ClipboardTest, WatcherSkipsWhatWasThereAndReadsLaterCopiesOursIncluded) {
  // Keeps serving until the copy below takes over, so there is something on the clipboard when the
  // watcher starts.
  auto before = xclip(file_with("before", "there before"), "UTF8_STRING");
  auto state = std::make_shared<SharedWatcherState>();
  auto recorder = std::make_shared<Recorder>();
  const ClipboardWatcher watcher = start_clipboard_watcher(
      clipboard, [recorder](ClipboardWatch& w) { (*recorder)(w); }, state);
  EXPECT_EQ(watcher.backend(), "x11");
  // Copying before the watcher runs could put the new text among what was already there, and it
  // would go unread.
  ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Running; }));

  // Changes are handled in order: a read of what was there at the start would come first.
  auto after = xclip(file_with("after", "copied later"), "UTF8_STRING");
  ASSERT_TRUE(eventually([&] { return !recorder->read_texts().empty(); }));
  EXPECT_EQ(recorder->read_texts(), std::vector<std::string>{"copied later"}) << "what was there before is no change";
  // The program's own write reaches the handler like another program's copy; the watcher does not
  // filter it out.
  ASSERT_TRUE(write_clipboard_text(*clipboard, "our own").has_value());
  ASSERT_TRUE(eventually([&] { return recorder->read_texts().size() == 2; }));
  EXPECT_EQ(recorder->read_texts(), (std::vector<std::string>{"copied later", "our own"}));
}

}  // namespace
}  // namespace cv::platform::linux_desktop
