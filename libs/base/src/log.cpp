/*
 * Passes log records to one process-wide sink guarded by a shared mutex. Writers hold the lock in
 * shared mode while the sink runs, so the sink may be called from several threads at once and must
 * not log or call set_sink itself.
 */
#include "cv/log.hpp"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace cv::log {

namespace {
// Records come from every thread; the sink is replaced rarely (start-up, tests).
std::shared_mutex sink_mutex;
Sink current_sink;
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

void set_sink(Sink sink) {
  std::unique_lock lock(sink_mutex);
  current_sink = std::move(sink);
}

bool enabled(Level level, std::string_view target) {
  std::shared_lock lock(sink_mutex);
  // Without an `enabled` filter every record is wanted; without `write` none is.
  return current_sink.write && (!current_sink.enabled || current_sink.enabled(level, target));
}

void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  std::shared_lock lock(sink_mutex);
  if (!current_sink.write) return;
  if (current_sink.enabled && !current_sink.enabled(level, target)) return;
  current_sink.write(Record{level, target, message, std::vector<Field>(fields)});
}

}  // namespace cv::log
