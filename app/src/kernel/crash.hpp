// The crash report: whatever ends a thread or the process abnormally (an
// exception escaping a thread body, an uncaught exception, a fatal signal)
// writes "Corvantis 0.9.0 crashed: ..." with a stack trace to standard error
// and to "corvantis-crash.log" in the temporary folder, then shows the
// message box where a UI can still show one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "cv/product.hpp"

namespace cv::app {

inline constexpr std::string_view kCrashFileName = "corvantis-crash.log";
inline constexpr std::string_view kCrashCaption = "Corvantis could not start";

// Shows the fatal message box and returns when the user has closed it. Set by
// the program once a UI exists; called on the crashing thread. `terminating`
// is true when the process ends right after (an uncaught exception), where a
// crash on the UI thread leaves no loop to show a box.
using FatalMessageBox = std::function<void(const std::string& text, bool terminating)>;

// Installs the hook for exceptions escaping our threads, the terminate
// handler and the fatal-signal handlers. Call first thing in main.
void install_crash_handling();
void set_fatal_message_box(FatalMessageBox box);

// The report for one crash: description, stack trace, file, message box.
void crash_hook(std::string_view description, bool terminating = false);

std::string crash_report_text(std::string_view description, std::string_view stack_trace);
std::filesystem::path crash_file_path();

}  // namespace cv::app
