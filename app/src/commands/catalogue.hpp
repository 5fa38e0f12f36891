// Every command the pages can call: its name, its parameters in the order in
// which they are obtained, how it runs and what it answers. The dispatcher
// checks each registered body against this table.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace cv::app {

enum class CommandMode {
  Sync,       // on the UI thread, at once
  Async,      // a task on the async run time
  AsyncPool,  // a task whose body runs on the blocking pool
};

enum class ParamKind {
  Handle,  // the application handle, never read from the JSON
  State,   // the application state, never read from the JSON
  Bool,
  Int64,
  UInt32,
  UInt16,
  Text,
  OptText,
  OptUInt32,
  OptBool,
  Record,  // a record or enumeration in its JSON form; `record` names it
  OptRecord,
};

struct ParamSpec {
  std::string_view key;  // camelCase member of the arguments object; "app" / "state" for the others
  ParamKind kind;
  std::string_view record = {};
  friend bool operator==(const ParamSpec&, const ParamSpec&) = default;
};

struct CommandSpec {
  std::string_view name;
  std::vector<ParamSpec> params;
  CommandMode mode;
  std::string_view result;  // the answer's form, for readers of the table
};

const std::vector<CommandSpec>& command_catalogue();
const CommandSpec* find_command(std::string_view name);

}  // namespace cv::app
