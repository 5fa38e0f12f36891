#include "logging.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace cv::app {
namespace {

using log::Level;

TEST(LogFilter, Directives) {
  struct Case {
    const char* spec;
    Level level;
    const char* target;
    bool enabled;
  };
  const Case cases[] = {
      {"info", Level::Info, "corvantis_lib", true},
      {"info", Level::Debug, "corvantis_lib", false},
      {"warn", Level::Info, "cv_core::db", false},
      {"debug", Level::Debug, "corvantis_lib::windows", true},
      {"off", Level::Error, "corvantis_lib", false},
      {"info,cv_core=debug", Level::Debug, "cv_core::db", true},
      {"info,cv_core=debug", Level::Debug, "cv_corex", false},
      {"info,cv_core=debug", Level::Debug, "corvantis_lib", false},
      {"debug,cv_core::db=warn,cv_core=trace", Level::Info, "cv_core::db", false},
      {"debug,cv_core::db=warn,cv_core=trace", Level::Trace, "cv_core::ids", true},
      {"cv_core=debug", Level::Warn, "corvantis_lib", false},
      {"cv_core=debug", Level::Error, "corvantis_lib", true},
  };
  for (const auto& c : cases) {
    auto f = LogFilter::parse(c.spec);
    ASSERT_TRUE(f) << c.spec;
    EXPECT_EQ(f->enabled(c.level, c.target), c.enabled) << c.spec << " " << c.target;
  }
  for (const char* bad : {"", "loud", "=info", "cv_core=", "info,,x=bogus"}) EXPECT_FALSE(LogFilter::parse(bad)) << bad;
}

TEST(LogLine, LevelModuleMessageAndFields) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123));
  const log::Record r{Level::Info, "corvantis_lib", "starting", {{"strategy", "Plugin"}, {"data_dir", "/home/u/.local/share/x"}}};
  EXPECT_EQ(format_log_line(when, r), "2025-12-06T05:46:40.123Z  INFO corvantis_lib: starting strategy=Plugin data_dir=/home/u/.local/share/x");
}

}  // namespace
}  // namespace cv::app
