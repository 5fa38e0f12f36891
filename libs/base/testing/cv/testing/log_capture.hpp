// Tests: collects the log records written while it lives, one line each
// ("INFO cv_core::db applied migration module=core version=1").
#pragma once

#include <string>
#include <vector>

#include "cv/log.hpp"

namespace cv::testing {

class LogCapture {
 public:
  LogCapture() {
    log::set_sink({nullptr, [this](const log::Record& r) {
                     std::string line = std::string(log::level_name(r.level)) + " " + std::string(r.target) + " " +
                                        std::string(r.message);
                     for (const auto& f : r.fields) line += " " + std::string(f.name) + "=" + f.value;
                     lines.push_back(std::move(line));
                   }});
  }
  ~LogCapture() { log::set_sink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines;
};

}  // namespace cv::testing
