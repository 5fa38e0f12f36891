// Every command the pages can call: its name, its parameters in the order in
// which they are obtained, how it runs and what it answers; and every event the
// program sends its pages: its name and what it carries. The dispatcher checks
// each registered body against the commands, senders name an event by its
// constant (send_event.hpp), and the pages' types are written from both
// (page_types.hpp), so a name or a type cannot differ between the two sides.
// Each module writes its own rows and event constants (<module>/catalogue.cpp,
// <module>/events.hpp); the catalogues gather them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/json/typescript.hpp"

namespace cv::app {

// A JSON form's TypeScript expression; two of them are equal when they describe one C++ type.
using TypeOf = std::string (*)(json::TypeScript&);
template <class T>
std::string type_of(json::TypeScript& ts) {
  return ts.template type<T>();
}

enum class CommandMode {
  Sync,       // on the UI thread, at once
  Async,      // a task on the async run time
  AsyncPool,  // a task whose body runs on the blocking pool
};

enum class ParamKind {
  Handle,  // the application handle, never read from the JSON
  State,   // the shared state or the body's module state, never read from the JSON
  Bool,
  Int64,
  UInt32,
  UInt16,
  Text,
  OptText,
  OptUInt32,
  OptInt64,
  OptBool,
  Record,  // a record or enumeration in its JSON form
  OptRecord,
};

struct ParamSpec {
  std::string_view key;  // camelCase member of the arguments object; "app" / "state" for the others
  ParamKind kind;
  TypeOf type = nullptr;  // the JSON form, for every kind read from the arguments
  friend bool operator==(const ParamSpec&, const ParamSpec&) = default;
};

struct CommandSpec {
  std::string_view name;
  std::vector<ParamSpec> params;
  CommandMode mode;
  TypeOf answer;  // the body's answer on success
};

// An event whose payload is a `Payload` in its JSON form; `void` for one that carries null.
template <class Payload>
struct Event {
  std::string_view name;
};

struct EventSpec {
  std::string_view name;
  TypeOf payload;
};

// One module's rows.
struct CatalogueRows {
  std::vector<CommandSpec> commands;
  std::vector<EventSpec> events;
};

CatalogueRows kernel_catalogue();
CatalogueRows hotkeys_catalogue();
CatalogueRows clipboard_catalogue();
CatalogueRows notes_catalogue();
CatalogueRows sync_catalogue();
CatalogueRows ports_catalogue();
CatalogueRows runtimes_catalogue();
CatalogueRows ai_usage_catalogue();
CatalogueRows sysmon_catalogue();
CatalogueRows updater_catalogue();
CatalogueRows windows_catalogue();

const std::vector<CommandSpec>& command_catalogue();
const CommandSpec* find_command(std::string_view name);
const std::vector<EventSpec>& event_catalogue();

}  // namespace cv::app
