/*
 * Runs output_reader on a thread against real child processes and checks the chunks it sends
 * through a channel: order, size, stream label and raw bytes. The reader ends when the child's
 * output closes or when the write end of the stop pipe is closed, and both show as a disconnected
 * channel. It only borrows the read end of that pipe, so it must be joined before the pipe goes
 * away.
 */
#include "output_reader.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace cv::runtimes {
namespace {

struct Drained {
  std::vector<Chunk> chunks;
  // False means that the deadline passed before the channel was disconnected.
  bool closed = false;
};

// Starts `script` with sh and reads its standard output with one reader
// until the channel closes (or 10 s pass).
Drained drain(const std::string& script) {
  auto child = process::spawn({"sh", {"-c", script}, {}});
  EXPECT_TRUE(child);
  auto stop = process::make_pipe();
  EXPECT_TRUE(stop);
  auto [tx, rx] = rt::channel<Chunk>();
  std::thread reader(output_reader, child->take_stdout(), Stream::Stdout, std::move(tx), stop->read.get());
  Drained out;
  // One deadline covers the whole loop, not each chunk.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    auto chunk = rx.recv_until(deadline);
    if (!chunk) {
      out.closed = chunk.error() == rt::ChannelError::Disconnected;
      break;
    }
    out.chunks.push_back(std::move(*chunk));
  }
  // Closing the stop pipe first lets join return even if the child still holds its output open
  // after the deadline.
  stop->write.reset();
  reader.join();
  return out;
}

TEST(OutputReader, LargeOutputComesInOrderInChunksOfAtMostTheReadSize) {
  // 1000 numbered lines of 10 bytes: 10,000 bytes.
  const Drained d = drain("awk 'BEGIN { for (i = 0; i < 1000; i++) printf \"%09d\\n\", i }'");
  EXPECT_TRUE(d.closed);
  std::string joined;
  for (const auto& c : d.chunks) {
    EXPECT_FALSE(c.bytes.empty());
    EXPECT_LE(c.bytes.size(), kReadChunk);
    EXPECT_EQ(c.stream, Stream::Stdout);
    joined += c.bytes;
  }
  EXPECT_GE(d.chunks.size(), 3u);
  ASSERT_EQ(joined.size(), 10000u);
  for (std::size_t i = 0; i < 1000; ++i) {
    // Nine digits, the newline and the closing null take 11 bytes.
    char expected[11];
    std::snprintf(expected, sizeof expected, "%09zu\n", i);
    ASSERT_EQ(joined.substr(i * 10, 10), expected) << i;
  }
}

TEST(OutputReader, AProgramThatWritesNothingSendsNothing) {
  const Drained d = drain("exit 0");
  EXPECT_TRUE(d.closed);
  EXPECT_TRUE(d.chunks.empty());
}

TEST(OutputReader, ASplitCharacterIsPassedOnAsRawBytes) {
  // The pause separates the first two bytes of a three-byte character from its last one.
  const Drained d = drain("printf '\\342\\202'; sleep 0.2; printf '\\254'");
  std::string joined;
  for (const auto& c : d.chunks) joined += c.bytes;
  EXPECT_EQ(joined, "\xe2\x82\xac");
}

TEST(OutputReader, ClosingTheStopPipeEndsAReaderWhosePipeStaysOpen) {
  auto child = process::spawn({"sh", {"-c", "echo ready; exec sleep 30"}, {}});
  ASSERT_TRUE(child);
  auto stop = process::make_pipe();
  ASSERT_TRUE(stop);
  auto [tx, rx] = rt::channel<Chunk>();
  // Standard output is labelled Stderr here, which shows that the label is passed on as given.
  std::thread reader(output_reader, child->take_stdout(), Stream::Stderr, std::move(tx), stop->read.get());
  auto first = rx.recv_timeout(std::chrono::seconds(10));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, "ready\n");
  EXPECT_EQ(first->stream, Stream::Stderr);
  stop->write.reset();
  EXPECT_EQ(rx.recv_timeout(std::chrono::seconds(10)).error(), rt::ChannelError::Disconnected);
  reader.join();
}

}  // namespace
}  // namespace cv::runtimes
