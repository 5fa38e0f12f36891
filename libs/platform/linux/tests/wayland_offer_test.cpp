/*
 * Checks, without a compositor, how an offered selection becomes clipboard content and how its
 * bytes arrive through a pipe. Offers held in memory map each type to its bytes or to a failure
 * and go through read_offer, which picks a kind, honours markers and gives up on a silent source.
 * A list of announced types is filled by hand to test how it treats duplicates and its bounds.
 * Real pipes, written to by a thread of PipeSource, feed read_transfer, whose result depends on
 * the byte cap, the closing of the write end and the time limits.
 */
#include "cv/platform/linux/wayland_offer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <variant>

#include "cv/platform/clipboard_reader.hpp"
#include "offer_clipboard.hpp"

namespace cv::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;

// Copies the bytes without converting them, so text that is not UTF-8, such as "h\xE9llo", reaches
// the reader as written.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

ClipRead read(std::shared_ptr<ClipboardOffer> offer) { return read_offer(std::move(offer)); }

// Starts with the PNG signature but is no complete picture, so the cases that use it also show
// that a picture is passed on without being decoded.
const Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};

// The map sorts the types by name, so the outcome cannot rest on the order they are written in:
// "image/png" sorts before "text/plain", yet the text wins unless it is blank.
TEST(WaylandOffer, AnOfferIsReadByTheSameRulesAsAnX11Owner) {
  struct Case {
    std::string name;
    std::map<std::string, Transfer> offer;
    ClipRead expected;
  };
  // The hint's value is compared whole, so "secretly" is no marker although it starts with
  // "secret". The two kinds of miss differ: a hint that is Refused is ignored and the text kept,
  // while a text with NoAnswer ends the read even though a picture is there too. The Latin-1 case
  // grows from five bytes to six, as \xE9 becomes \xC3\xA9.
  const Case cases[] = {
      {"a text of a GTK or Qt program",
       {{"text/plain;charset=utf-8", bytes_of("caf\xC3\xA9")}, {"text/plain", bytes_of("other")}},
       ClipText{"caf\xC3\xA9"}},
      {"Qt's plain text alone is UTF-8",
       {{"text/plain", bytes_of("\xC3\xA9t\xC3\xA9")}},
       ClipText{"\xC3\xA9t\xC3\xA9"}},
      {"an X name of the text", {{"UTF8_STRING", bytes_of("x11 name")}}, ClipText{"x11 name"}},
      {"STRING is Latin-1", {{"STRING", bytes_of("h\xE9llo")}}, ClipText{"h\xC3\xA9llo"}},
      {"TEXT names no encoding here", {{"TEXT", bytes_of("which")}}, cv::unexpected(ClipSkip::Empty)},
      {"a password manager's secret",
       {{"text/plain;charset=utf-8", bytes_of("hunter2")}, {"x-kde-passwordManagerHint", bytes_of("secret")}},
       cv::unexpected(ClipSkip::Marked)},
      {"a hint that says something else",
       {{"text/plain", bytes_of("kept")}, {"x-kde-passwordManagerHint", bytes_of("secretly")}},
       ClipText{"kept"}},
      {"a hint whose source stays silent says nothing",
       {{"text/plain", bytes_of("kept")}, {"x-kde-passwordManagerHint", cv::unexpected(TransferMiss::Refused)}},
       ClipText{"kept"}},
      {"the monitor exclusion by its name",
       {{"text/plain", bytes_of("hunter2")}, {"ExcludeClipboardContentFromMonitorProcessing", Bytes{}}},
       cv::unexpected(ClipSkip::Marked)},
      {"the viewer's ignore marker",
       {{"text/plain", bytes_of("x")}, {"Clipboard Viewer Ignore", Bytes{}}},
       cv::unexpected(ClipSkip::Marked)},
      {"a file manager's copy beats its text",
       {{"text/uri-list", bytes_of("file:///home/u/a%20b.txt\r\n")}, {"text/plain", bytes_of("a b.txt")}},
       ClipFiles{{"/home/u/a b.txt"}}},
      {"a list naming no local file is no file list",
       {{"text/uri-list", bytes_of("https://example.invalid/\r\n")}, {"text/plain", bytes_of("a link")}},
       ClipText{"a link"}},
      {"a blank text gives way to its picture",
       {{"text/plain", bytes_of(" \n\t")}, {"image/png", kPng}},
       ClipImage{"image/png", kPng}},
      {"a text over its cap",
       {{"text/plain", Bytes(3 * ClipCaps::kTextBlock, 'a')}},
       cv::unexpected(ClipSkip::TooLarge)},
      {"a silent source",
       {{"text/plain", cv::unexpected(TransferMiss::NoAnswer)}, {"image/png", kPng}},
       cv::unexpected(ClipSkip::NoAnswer)},
      {"nothing of a kind the history keeps",
       {{"application/x-other", bytes_of("x")}},
       cv::unexpected(ClipSkip::Empty)},
      {"a source that writes nothing", {{"text/plain", Bytes{}}}, cv::unexpected(ClipSkip::Empty)},
  };
  for (const auto& c : cases) EXPECT_EQ(read(std::make_shared<MemoryOffer>(c.offer)), c.expected) << c.name;
  EXPECT_EQ(read(nullptr), cv::unexpected(ClipSkip::Empty)) << "an empty clipboard";
}

TEST(WaylandOffer, ASourceSilentOnceIsAskedNothingMore) {
  // The text is asked for first and stays silent, so the picture is never fetched and the count
  // stays at 1. Asking on would cost a further wait for each type.
  const auto offer = std::make_shared<MemoryOffer>(std::map<std::string, Transfer>{
      {"text/plain", cv::unexpected(TransferMiss::NoAnswer)}, {"image/png", kPng}, {"image/bmp", Bytes{}}});
  EXPECT_EQ(read(offer), cv::unexpected(ClipSkip::NoAnswer));
  EXPECT_EQ(offer->fetches, 1);
}

TEST(WaylandOffer, AnnouncedTypesAreKeptWithinBounds) {
  OfferedTypes types;
  // The empty name and the second "text/plain" are dropped; the rest keep the order they came in.
  for (const std::string_view type : {"text/plain", "", "text/plain", "image/png"}) types.add(type);
  // One character over the longest name is dropped, and a name of exactly that length is kept.
  types.add(std::string(kMaxTypeLength + 1, 'x'));
  types.add(std::string(kMaxTypeLength, 'y'));
  EXPECT_EQ(types.list(), (std::vector<std::string>{"text/plain", "image/png", std::string(kMaxTypeLength, 'y')}));
  // Three types are in the list already, so the limit is reached before the loop ends. Later types
  // are then refused and earlier ones are not pushed out, which is why "text/plain" is still
  // found.
  for (std::size_t i = 0; i < 2 * kMaxOfferedTypes; ++i) types.add("type/" + std::to_string(i));
  EXPECT_EQ(types.list().size(), kMaxOfferedTypes);
  EXPECT_TRUE(types.contains("text/plain"));
  EXPECT_FALSE(types.contains("type/" + std::to_string(2 * kMaxOfferedTypes - 1))) << "past the limit";
}

// A pipe whose write end a source of the test's own writes into as told.
class PipeSource {
 public:
  PipeSource() { EXPECT_EQ(::pipe(ends_), 0); }
  // Joins first, so the thread is done with the descriptors before they are closed. A writer stuck
  // on a full pipe would hold the join, so what a test leaves unread must fit in the pipe.
  ~PipeSource() {
    if (writer_.joinable()) writer_.join();
    ::close(ends_[0]);
    close_write();
  }
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;

  int read_end() const { return ends_[0]; }
  // Writes the chunks with the pause before each, then closes (unless told to stay open).
  void write(std::vector<std::string> chunks, std::chrono::milliseconds pause = 0ms, bool close = true) {
    // Runs on its own thread because a chunk larger than the pipe's buffer, such as the mebibyte,
    // blocks until the test reads. The chunks move into the thread, since the parameter ends with
    // this call.
    writer_ = std::thread([this, chunks = std::move(chunks), pause, close] {
      for (const auto& chunk : chunks) {
        std::this_thread::sleep_for(pause);
        for (std::size_t at = 0; at < chunk.size();) {
          const ssize_t wrote = ::write(ends_[1], chunk.data() + at, chunk.size() - at);
          if (wrote <= 0) return;  // the reader went
          // A write may take just part of a chunk; the next one goes on from there.
          at += static_cast<std::size_t>(wrote);
        }
      }
      if (close) close_write();
    });
  }
  void close_write() {
    // Leaves -1 behind, so a later call finds nothing to close and cannot hit a descriptor that
    // has since been given the same number.
    if (ends_[1] >= 0) ::close(std::exchange(ends_[1], -1));
  }

 private:
  int ends_[2] = {-1, -1};
  std::thread writer_;
};

TEST(WaylandOffer, ATransferEndsAtItsCapTheSourcesCloseOrItsSilence) {
  // Margins wide enough that a loaded machine's late thread is never taken for a silent source:
  // the slow chunks come well inside the silence, the trickle's gaps too, but not its whole.
  const TransferLimits quick{1000ms, 3000ms};
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::chrono::milliseconds pause;
    bool closes;
    std::size_t cap;
    Transfer expected;
  };
  const std::string mib(1 << 20, 'm');
  // For the trickle, twenty chunks 250 ms apart take 5000 ms, which is past the 3000 ms for the
  // whole although each gap is below the 1000 ms of silence. The three slow chunks need about 90
  // ms. The mebibyte's cap is its own size, so it also tests the cap across many reads.
  const Case cases[] = {
      {"one chunk", {"hello"}, 0ms, true, 64, bytes_of("hello")},
      {"exactly the cap", {"12345"}, 0ms, true, 5, bytes_of("12345")},
      {"one byte past the cap", {"123456"}, 0ms, true, 5, cv::unexpected(TransferMiss::TooLarge)},
      {"a mebibyte in many reads", {mib}, 0ms, true, mib.size(), bytes_of(mib)},
      {"chunks that come slowly but in time", {"a", "b", "c"}, 30ms, true, 64, bytes_of("abc")},
      {"closed without a byte", {}, 0ms, true, 64, Bytes{}},
      {"open and silent", {}, 0ms, false, 64, cv::unexpected(TransferMiss::NoAnswer)},
      {"silent after a first chunk", {"half"}, 0ms, false, 64, cv::unexpected(TransferMiss::NoAnswer)},
      {"trickling past the whole limit", std::vector<std::string>(20, "t"), 250ms, true, 64,
       cv::unexpected(TransferMiss::NoAnswer)},
  };
  for (const auto& c : cases) {
    PipeSource source;
    source.write(c.chunks, c.pause, c.closes);
    EXPECT_EQ(read_transfer(source.read_end(), c.cap, quick), c.expected) << c.name;
    // For a source told to stay open, the write end is closed only now, so the answer above came
    // from the time limit and not from an end of the data.
    source.close_write();
  }
  // A descriptor of -1 is answered as Refused at once, which keeps it apart from a source that was
  // asked and stayed silent.
  EXPECT_EQ(read_transfer(-1, 64), cv::unexpected(TransferMiss::Refused)) << "no pipe";
}

}  // namespace
}  // namespace cv::platform::linux_desktop
