// The application's assembly and run loop on the real backend: plugin order,
// setup, the run-event sequence, exit codes and requests, and clean-up.
#include "framework/application.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/detail/app_core.hpp"
#include "test_application.hpp"

namespace vemtra::framework {
namespace {

// What happened, in order, across plugins, hooks and callbacks.
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

std::string describe(const RunEvent& event) {
  switch (event.kind()) {
    case RunEvent::Kind::Ready: return "ready";
    case RunEvent::Kind::Exit: return "exit";
    case RunEvent::Kind::ExitRequested:
      return "exit-requested " + (event.exit_code() ? std::to_string(*event.exit_code()) : std::string("none"));
  }
  return "?";
}

class RecordingPlugin final : public Plugin {
 public:
  RecordingPlugin(std::string name, Journal& journal, bool fail = false)
      : name_(std::move(name)), journal_(journal), fail_(fail) {}
  std::string_view name() const override { return name_; }
  FrameworkResult<void> initialize(const ApplicationHandle&) override {
    journal_.add(name_ + " init");
    if (fail_) return framework_error(name_ + " refused");
    return {};
  }
  void on_run_event(const ApplicationHandle&, RunEvent& event) override {
    journal_.add(name_ + " " + describe(event));
  }
  void on_cleanup() override { journal_.add(name_ + " cleanup"); }

 private:
  std::string name_;
  Journal& journal_;
  bool fail_;
};

struct Counter {
  std::atomic<int> value{0};
};

TEST(Application, RunsPluginsSetupAndEventsInOrderAndExitsWithTheRequestedCode) {
  Journal journal;
  Builder builder;
  builder.plugin(std::make_unique<RecordingPlugin>("first", journal))
      .plugin(std::make_unique<RecordingPlugin>("second", journal))
      .manage<Counter>()
      .setup([&](const ApplicationHandle& app) -> FrameworkResult<void> {
        journal.add("setup");
        app.state<Counter>().value = 5;
        // From another thread, as the update loop would.
        std::thread([app] { EXPECT_TRUE(app.exit(7).has_value()); }).join();
        return {};
      });
  auto app = std::move(builder).build(test_context());
  ASSERT_TRUE(app.has_value()) << app.error().text();
  const int code = app->run_return([&](const ApplicationHandle& handle, RunEvent& event) {
    journal.add("callback " + describe(event));
    EXPECT_EQ(handle.state<Counter>().value, 5);
  });
  EXPECT_EQ(code, 7);
  const std::vector<std::string> expected = {
      "first init",          "second init",          "setup",
      "first ready",         "second ready",         "callback ready",
      "first exit-requested 7", "second exit-requested 7", "callback exit-requested 7",
      "first exit",          "second exit",          "callback exit",
      "second cleanup",      "first cleanup"};
  EXPECT_EQ(journal.entries(), expected);
}

TEST(Application, APreventedExitRequestKeepsTheLoopRunning) {
  Journal journal;
  Builder builder;
  builder.setup([](const ApplicationHandle& app) -> FrameworkResult<void> {
    EXPECT_TRUE(app.exit(2).has_value());
    EXPECT_TRUE(app.exit(3).has_value());
    return {};
  });
  auto app = std::move(builder).build(test_context());
  ASSERT_TRUE(app.has_value());
  const int code = app->run_return([&](const ApplicationHandle&, RunEvent& event) {
    if (event.kind() == RunEvent::Kind::ExitRequested && event.exit_code() == 2) event.prevent_exit();
    journal.add(describe(event));
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"ready", "exit-requested 2", "exit-requested 3", "exit"}));
}

// A failed start-up asks for its exit code after the dialog, when something
// else may have asked the loop to end already: its code still decides.
TEST(Application, ACodeAskedForWhileTheLoopEndsIsTheExitCode) {
  struct FirstAsked {
    std::string what;
    std::function<void(const ApplicationHandle&)> ask;
    std::string delivered;  // the one exit request the callback sees
  };
  const std::vector<FirstAsked> rows = {
      // As the backend reports the last window's end.
      {"the last window went", [](const ApplicationHandle& app) { app.core()->window_destroyed(1); },
       "exit-requested none"},
      {"an exit with another code", [](const ApplicationHandle& app) { EXPECT_TRUE(app.exit(0).has_value()); },
       "exit-requested 0"},
  };
  for (const FirstAsked& row : rows) {
    Journal journal;
    Builder builder;
    builder.setup([&row](const ApplicationHandle& app) -> FrameworkResult<void> {
      row.ask(app);
      EXPECT_TRUE(app.exit(1).has_value());
      return {};
    });
    auto app = std::move(builder).build(test_context());
    ASSERT_TRUE(app.has_value());
    const int code = app->run_return([&](const ApplicationHandle&, RunEvent& event) { journal.add(describe(event)); });
    EXPECT_EQ(code, 1) << row.what;
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"ready", row.delivered, "exit"})) << row.what;
  }
}

TEST(Application, AFailingSetupEndsTheApplicationWithCodeOneAndNoReadyEvent) {
  Journal journal;
  Builder builder;
  builder.setup([](const ApplicationHandle&) -> FrameworkResult<void> { return framework_error("boom"); });
  auto app = std::move(builder).build(test_context());
  ASSERT_TRUE(app.has_value());
  testing::internal::CaptureStderr();
  const int code = app->run_return([&](const ApplicationHandle&, RunEvent& event) {
    event.prevent_exit();  // a failed setup cannot be kept alive
    journal.add(describe(event));
  });
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("Failed to setup app: boom"), std::string::npos) << errors;
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"exit-requested 1", "exit"}));
}

TEST(Application, APluginThatFailsToInitialiseFailsTheBuildAndStopsLaterPlugins) {
  Journal journal;
  Builder builder;
  builder.plugin(std::make_unique<RecordingPlugin>("first", journal, true))
      .plugin(std::make_unique<RecordingPlugin>("second", journal));
  auto app = std::move(builder).build(test_context());
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().text(), "first refused");
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"first init", "second cleanup", "first cleanup"}));
}

TEST(Application, RequestsAfterTheLoopEndedAreRefused) {
  auto app = Builder().setup([](const ApplicationHandle& handle) -> FrameworkResult<void> {
                        (void)handle.exit(0);
                        return {};
                      }).build(test_context());
  ASSERT_TRUE(app.has_value());
  const ApplicationHandle handle = app->handle();
  EXPECT_EQ(app->run_return({}), 0);
  EXPECT_FALSE(handle.exit(4).has_value());
  EXPECT_FALSE(handle.get_webview_window("main").has_value());
}

Task<void> count_up(std::shared_ptr<std::atomic<int>> count) {
  ++*count;
  co_return;
}

TEST(Application, PreExitCleanUpStopsTheRunTimeAndMayRunTwice) {
  Journal journal;
  Builder builder;
  builder.plugin(std::make_unique<RecordingPlugin>("only", journal));
  auto app = std::move(builder).build(test_context());
  ASSERT_TRUE(app.has_value());
  const ApplicationHandle handle = app->handle();
  handle.cleanup_before_exit();
  handle.cleanup_before_exit();
  auto count = std::make_shared<std::atomic<int>>(0);
  handle.async_runtime().spawn(count_up(count));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"only init", "only cleanup", "only cleanup"}));
  EXPECT_EQ(count.use_count(), 1);
}

TEST(Application, LooksUpStateWithoutAbortingWhenAsked) {
  auto app = Builder().manage<Counter>().build(test_context());
  ASSERT_TRUE(app.has_value());
  EXPECT_NE(app->handle().try_state<Counter>(), nullptr);
  EXPECT_EQ(app->handle().try_state<std::string>(), nullptr);
}

TEST(Application, ResolvesTheFoldersFromTheIdentifier) {
  const FrameworkContext context = test_context();
  auto app = Builder().build(context);
  ASSERT_TRUE(app.has_value());
  const PathResolver& paths = app->handle().path();
  auto data = paths.app_data_dir();
  auto local = paths.app_local_data_dir();
  auto resources = paths.resource_dir();
  ASSERT_TRUE(data && local && resources);
  EXPECT_EQ(data->filename().string(), context.identifier);
  EXPECT_EQ(local->filename().string(), context.identifier);
  EXPECT_NE(*data, *local);
  EXPECT_TRUE(std::filesystem::is_directory(*resources));
  EXPECT_EQ(PathResolver("").app_data_dir().error().text(), "unknown path");
}

}  // namespace
}  // namespace vemtra::framework
