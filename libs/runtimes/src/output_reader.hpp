// The body of the threads that drain a running program's two output pipes,
// so that the program never blocks on a full pipe while the runner waits.
#pragma once

#include <cstddef>
#include <string>

#include "cv/process/child.hpp"
#include "cv/rt/channel.hpp"

namespace cv::runtimes {

enum class Stream { Stdout, Stderr };

// Bytes exactly as one read returned them (never empty), with the pipe they
// came from: each stream is decoded on its own, so a character split between
// two reads of one pipe is not broken by the other pipe's output in between.
struct Chunk {
  Stream stream;
  std::string bytes;
};

// The largest read, and so the largest chunk.
inline constexpr std::size_t kReadChunk = 4096;

// Reads `pipe` and sends each read as a chunk until the pipe ends, a read
// fails, the receiver is gone, or `stop` (the read end of a pipe) becomes
// readable or hung up. Reports and logs nothing; dropping `sender` at the end
// lets the receiver see when every reader is done.
void output_reader(process::Fd pipe, Stream stream, rt::Sender<Chunk> sender, int stop);

}  // namespace cv::runtimes
