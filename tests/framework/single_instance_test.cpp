// The single-instance hand-over between two real processes, and a running
// instance that died leaving nothing that blocks the next one.
#include "framework/single_instance.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/folders.hpp"
#include "os/instance_channel.hpp"
#include "os/path_text.hpp"
#include "test_application.hpp"

namespace vemtra::framework {
namespace {

// The probe lies beside this test program; neither path holds a space.
int run_probe(const std::string& identifier, const std::string& arguments) {
  const auto self = os::executable_path();
  const auto probe = self->parent_path() / ("framework_instance_probe" + self->extension().string());
  const std::string command = os::display_path(probe) + " " + identifier + " " + arguments;
  return std::system(command.c_str());
}

TEST(SingleInstance, ASecondLaunchHandsOverItsArgumentsAndFolderAndExitsWithZero) {
  const FrameworkContext context = test_context();
  std::vector<std::string> arguments;
  std::string folder;
  std::thread::id callback_thread;
  int second_status = -1;
  std::thread launcher;
  Builder builder;
  builder.plugin(single_instance_plugin(
      [&](const ApplicationHandle& app, std::vector<std::string> args, std::string cwd) {
        arguments = std::move(args);
        folder = std::move(cwd);
        callback_thread = std::this_thread::get_id();
        (void)app.exit(0);
      }));
  builder.setup([&](const ApplicationHandle& app) -> FrameworkResult<void> {
    launcher = std::thread([&, app] {
      second_status = run_probe(context.identifier, "second --flag value=1");
      if (second_status != 0) (void)app.exit(9);
    });
    return {};
  });
  auto app = std::move(builder).build(context);
  ASSERT_TRUE(app.has_value()) << app.error().text();
  const int code = app->run_return({});
  launcher.join();
  EXPECT_EQ(second_status, 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(callback_thread, std::this_thread::get_id());
  ASSERT_EQ(arguments.size(), 5U);
  EXPECT_NE(arguments[0].find("framework_instance_probe"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>(arguments.begin() + 1, arguments.end()),
            (std::vector<std::string>{context.identifier, "second", "--flag", "value=1"}));
  EXPECT_EQ(folder, os::display_path(std::filesystem::current_path()));
}

TEST(SingleInstance, AnInstanceThatDiedLeavesTheChannelFree) {
  const FrameworkContext context = test_context();
  EXPECT_NE(run_probe(context.identifier, "crash"), 0);
  auto claimed = os::claim_instance_channel(context.identifier);
  ASSERT_TRUE(claimed.has_value()) << claimed.error().text();
  EXPECT_TRUE(claimed->has_value());
}

TEST(SingleInstance, TheChannelIsKeyedOnTheIdentifier) {
  const std::string first = test_context().identifier;
  const std::string second = test_context().identifier;
  auto a = os::claim_instance_channel(first);
  auto again = os::claim_instance_channel(first);
  auto b = os::claim_instance_channel(second);
  ASSERT_TRUE(a && again && b);
  EXPECT_TRUE(a->has_value());
  EXPECT_FALSE(again->has_value());
  EXPECT_TRUE(b->has_value());
}

}  // namespace
}  // namespace vemtra::framework
