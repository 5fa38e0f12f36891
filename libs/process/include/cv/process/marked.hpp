// Processes found by a mark in their environment. A child started with the
// mark passes it on to everything it starts, also to daemons that leave our
// process group and session (an ssh-agent a start-up file starts, for one):
// how what a run left behind is found and ended once the run is over.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace cv::process {

struct ProcessMark {
  std::string name;
  std::string value;
};

// A mark no other run carries: `name` with a random value.
ProcessMark new_process_mark(std::string_view name);

// Whether an environment block as /proc/<pid>/environ holds it (NUL-ended
// "NAME=value" entries, the last one perhaps cut short) has an entry that is
// exactly `name`=`value`.
bool environment_holds(std::string_view block, const ProcessMark& mark);

// Ends every process we may signal that carries the mark (never this one):
// SIGTERM, then SIGKILL to those still there after `grace`. Each is held by a
// process descriptor from before its environment is read, so an id that is
// given to another process meanwhile is never signalled. Answers how many
// carried it.
std::size_t end_marked(const ProcessMark& mark, std::chrono::milliseconds grace);

}  // namespace cv::process
