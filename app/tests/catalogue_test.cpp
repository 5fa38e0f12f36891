#include "commands/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>

#include "commands/commands.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

TEST(Catalogue, HasEightyOneUniqueCommandsInTheirModes) {
  const auto& table = command_catalogue();
  ASSERT_EQ(table.size(), 81u);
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
  EXPECT_EQ(sync, 47);
  EXPECT_EQ(async, 6);
  EXPECT_EQ(pool, 28);  // the project pins among them: a pin command may run two minutes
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
  }
}

}  // namespace
}  // namespace cv::app
