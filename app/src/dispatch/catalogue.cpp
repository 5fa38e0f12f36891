/*
 * Gathers the modules' rows into one command table and one event table. Each table is built on
 * first use and kept for the rest of the program, so references and pointers into it stay valid.
 */
#include "dispatch/catalogue.hpp"

#include <initializer_list>

namespace cv::app {

namespace {

using Rows = CatalogueRows (*)();

// In the order the pages' types list them.
constexpr Rows kCommandOrder[] = {kernel_catalogue,   windows_catalogue, hotkeys_catalogue, clipboard_catalogue,
                                  notes_catalogue,    sync_catalogue,    ports_catalogue,   runtimes_catalogue,
                                  ai_usage_catalogue, sysmon_catalogue,  updater_catalogue};
// Events have their own order, and hotkeys and ports are not listed: an event added to either
// module's rows would not reach the table until its function is added here.
constexpr Rows kEventOrder[] = {clipboard_catalogue, notes_catalogue,   runtimes_catalogue,
                                sync_catalogue,      updater_catalogue, ai_usage_catalogue,
                                sysmon_catalogue,    kernel_catalogue,  windows_catalogue};

}  // namespace

const std::vector<CommandSpec>& command_catalogue() {
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> all;
    for (Rows rows : kCommandOrder)
      for (CommandSpec& c : rows().commands) all.push_back(std::move(c));
    return all;
  }();
  return table;
}

const std::vector<EventSpec>& event_catalogue() {
  static const std::vector<EventSpec> table = [] {
    std::vector<EventSpec> all;
    for (Rows rows : kEventOrder)
      for (const EventSpec& e : rows().events) all.push_back(e);
    return all;
  }();
  return table;
}

// A linear search that returns the first match, or null for an unknown name.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& c : command_catalogue())
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace cv::app
