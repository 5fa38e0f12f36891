// Structured log records: a level, the module path of the writer, a short
// lower-case message and named fields. Libraries write records here; the
// program installs the sink that formats and stores them. Until a sink is
// installed records are dropped.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cv::log {

enum class Level { Trace, Debug, Info, Warn, Error };

std::string_view level_name(Level level);  // "TRACE" ... "ERROR"

struct Field {
  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(v) {}
  Field(std::string_view n, const std::string& v) : name(n), value(v) {}
  Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Field(std::string_view n, I v) : name(n), value(std::to_string(v)) {}

  std::string_view name;
  std::string value;
};

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  std::vector<Field> fields;
};

struct Sink {
  // Whether records of this level and target are wanted at all; lets callers
  // skip building fields for filtered records.
  std::function<bool(Level, std::string_view target)> enabled;
  std::function<void(const Record&)> write;
};

// Installs the process-wide sink (an empty Sink drops everything again).
void set_sink(Sink sink);
bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  write(Level::Trace, t, m, f);
}
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  write(Level::Debug, t, m, f);
}
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  write(Level::Info, t, m, f);
}
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  write(Level::Warn, t, m, f);
}
inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  write(Level::Error, t, m, f);
}

}  // namespace cv::log
