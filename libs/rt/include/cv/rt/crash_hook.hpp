// Where an exception goes when it escapes code handed to the run time: a named
// thread's body, a task or a blocking job. The program installs a hook that
// writes its crash report; the thread, task or job that threw ends, the
// process goes on.
#pragma once

#include <exception>
#include <functional>
#include <string_view>

namespace cv::rt {

// Gets a description of what escaped and where, such as
// "thread 'cv-sync' panicked with message \"boom\"". Runs on the thread that
// threw, inside the handler, so it may look at the current stack.
using CrashHook = std::function<void(std::string_view description)>;

// Installs `hook` for the whole process and returns the one it replaces. An
// empty hook brings back the default, which writes the description and a line
// break to standard error.
CrashHook set_crash_hook(CrashHook hook);

// Describes `error` as escaped from the calling thread and passes it to the hook.
void report_panic(std::exception_ptr error) noexcept;

// For a fault that leaves nothing sound to go on with: passes "thread
// '{name}' panicked with message \"{message}\"" to the hook, then ends the
// process with SIGABRT under its default action (the report is written, so
// no fatal-signal handler writes a second one).
[[noreturn]] void abort_with_report(std::string_view message) noexcept;

}  // namespace cv::rt
