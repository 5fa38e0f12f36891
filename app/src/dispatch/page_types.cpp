/*
 * Builds the text of a TypeScript module from the command and event catalogues. One
 * json::TypeScript object is passed through both loops, where each catalogue entry's type function
 * turns its C++ type into the text placed in the module. Commands become an interface of argument
 * and answer types; events become a constant object of names and an interface of payloads keyed by
 * those same names.
 */
#include "dispatch/page_types.hpp"

#include <cctype>

#include "dispatch/catalogue.hpp"

namespace cv::app {

namespace {

bool may_be_left_out(ParamKind kind) {
  switch (kind) {
    case ParamKind::OptText:
    case ParamKind::OptUInt32:
    case ParamKind::OptInt64:
    case ParamKind::OptBool:
    case ParamKind::OptRecord: return true;
    default: return false;
  }
}

std::string arguments(json::TypeScript& ts, const CommandSpec& spec) {
  std::string members;
  for (const ParamSpec& p : spec.params) {
    if (p.type == nullptr) continue;  // the handle or the state, not read from the arguments
    if (!members.empty()) members += "; ";
    members += json::TypeScript::member(p.key) + (may_be_left_out(p.kind) ? "?: " : ": ") + p.type(ts);
  }
  // A command that takes only the handle or state, such as hotkeys_get, gets a type that allows no
  // members.
  return members.empty() ? "Record<string, never>" : "{ " + members + " }";
}

// "window://toggle-tab" -> "windowToggleTab", the event's name in the pages' `Events`.
std::string constant_of(std::string_view event) {
  std::string out;
  bool upper = false;
  for (const char c : event) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = !out.empty();
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

}  // namespace

std::string page_types_module() {
  json::TypeScript ts;
  std::string commands = "export interface Commands {\n";
  for (const CommandSpec& spec : command_catalogue()) {
    const std::string args = arguments(ts, spec);
    commands += "  " + std::string(spec.name) + ": { args: " + args + "; answer: " + spec.answer(ts) + " };\n";
  }
  commands += "}\n";

  std::string names = "export const Events = {\n";
  std::string payloads = "export interface EventPayloads {\n";
  for (const EventSpec& e : event_catalogue()) {
    const std::string name = json::TypeScript::literal(e.name);
    names += "  " + constant_of(e.name) + ": " + name + ",\n";
    payloads += "  " + name + ": " + e.payload(ts) + ";\n";
  }
  names += "} as const;\n";
  payloads += "}\n";

  // The declarations are asked for last, after both loops have passed every argument, answer and
  // payload type through ts.
  return "// Written by the build from the program's catalogues of commands and events; edits here are lost.\n\n" +
         ts.declarations() + commands + "\n" + names + "\n" + payloads;
}

}  // namespace cv::app
