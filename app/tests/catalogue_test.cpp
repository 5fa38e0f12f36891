#include "dispatch/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>

#include "dispatch/catalogue.hpp"
#include "dispatch/page_types.hpp"
#include "kernel/commands.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

TEST(Catalogue, HasEightyFourUniqueCommandsInTheirModes) {
  const auto& table = command_catalogue();
  ASSERT_EQ(table.size(), 84u);
  std::set<std::string_view> names;
  int sync = 0, async = 0, pool = 0;
  for (const auto& c : table) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_GE(c.name.size(), 8u);
    EXPECT_LE(c.name.size(), 26u);
    sync += c.mode == CommandMode::Sync;
    async += c.mode == CommandMode::Async;
    pool += c.mode == CommandMode::AsyncPool;
  }
  EXPECT_EQ(sync, 49);
  EXPECT_EQ(async, 6);
  EXPECT_EQ(pool, 29);  // the project pins among them: a pin command may run two minutes; Open probes its port
}

// Every body the program registers takes exactly the parameters its entry lists,
// and runs the way the entry says.
TEST(Catalogue, EveryRegisteredBodyMatchesItsEntry) {
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime;
  App app{shell, runtime};
  Dispatcher d{app, "app://localhost"};
  register_commands(d);
  ASSERT_FALSE(d.registered().empty());
  for (const auto& r : d.registered()) {
    const CommandSpec* spec = find_command(r.name);
    ASSERT_NE(spec, nullptr) << r.name;
    EXPECT_EQ(r.params, spec->params) << r.name;
    EXPECT_EQ(r.is_task, spec->mode == CommandMode::Async) << r.name;
    EXPECT_EQ(r.answer, spec->answer) << r.name;
  }
}

// The pages are typed from the catalogues: each command with the arguments it reads from the
// JSON and its answer, each event with its payload, and the records they name.
TEST(Catalogue, ThePagesTypesAreWrittenFromTheCatalogues) {
  const std::string module = page_types_module();
  const std::vector<std::string> lines = {
      "  notes_search: { args: { query: string }; answer: Note[] };\n",
      "  notes_create: { args: { title?: string | null; body: string }; answer: Note };\n",
      "  app_info: { args: Record<string, never>; answer: AppInfo };\n",
      "  clip_set_paste_method: { args: { method: PasteMethod }; answer: null };\n",
      "  runtimes_job: { args: Record<string, never>; answer: RuntimeJob | null };\n",
      "  windowToggleTab: \"window://toggle-tab\",\n",
      "  \"runtimes://job\": RuntimeJob;\n",
      "  \"clipboard://changed\": null;\n",
      "export type PasteMethod = \"auto\" | \"uinput\" | \"portal\";\n",
      "  | { state: \"upToDate\"; checkedAt: number }\n",
  };
  for (const auto& line : lines) EXPECT_NE(module.find(line), std::string::npos) << line;
  for (const auto& c : command_catalogue())
    EXPECT_NE(module.find("  " + std::string(c.name) + ": {"), std::string::npos);
  EXPECT_EQ(event_catalogue().size(), 15u);
}

}  // namespace
}  // namespace cv::app
