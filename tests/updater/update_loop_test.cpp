// The update loop against the release server: a pass keeps and stages a
// verified release, a failing pass leaves nothing behind, and the loop logs
// each skipped check and ends after staging.
#include "updater/update_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "../framework/updater/run_task.hpp"
#include "config/application_config.hpp"
#include "config/package_info.hpp"
#include "fixtures/scoped_env/scoped_env.hpp"
#include "os/testing/standard_error_capture.hpp"
#include "testing/temp_folder.hpp"
#include "update_test_app.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_manager.hpp"

namespace vemtra::updater {
namespace {

using namespace std::chrono_literals;
using testing::ReleaseServer;
using testing::run_task;
using testing::UpdateTestApp;

const ReleaseServer& server() { return ReleaseServer::get(); }

framework::Builder with_pending_update() {
  framework::Builder builder;
  builder.manage<PendingUpdate>();
  return builder;
}

std::optional<StagedUpdate> take_staged(const UpdateTestApp& app) {
  auto slot = app.handle().state<PendingUpdate>().slot.lock();
  return std::exchange(*slot, std::nullopt);
}

TEST(UpdateLoop, APassKeepsAndStagesAVerifiedRelease) {
  for (const char* signature : {"prehashed", "legacy"}) {
    UpdateTestApp app({server().manifest(std::string("version=0.1.7&sig=") + signature)}, with_pending_update());
    ::testing::internal::CaptureStderr();
    auto staged = run_task(app.handle(), check_and_stage_update(app.handle()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(staged && *staged) << (staged ? staged->error().text() : "no answer");
    EXPECT_TRUE(**staged);

    auto pending = take_staged(app);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->update.version(), "0.1.7");
    EXPECT_EQ(pending->bytes, server().installer());
    EXPECT_FALSE(pending->installing->load());
    EXPECT_EQ(testing::read_file(app.updates() / "pending.version"), "0.1.7");
    EXPECT_EQ(testing::read_file(app.updates() / "pending.sig"), server().signature(signature));
    const auto installer = server().installer();
    EXPECT_EQ(testing::read_file(app.updates() / "pending.exe"), std::string(installer.begin(), installer.end()));
  }
}

TEST(UpdateLoop, AKeepThatFailsStillStagesTheUpdate) {
  UpdateTestApp app({server().manifest("version=0.1.7")}, with_pending_update());
  const auto local = *app.handle().path().app_local_data_dir();
  ASSERT_TRUE(os::create_directory_tree(local.parent_path()));
  testing::write_file(local, "a file where the folder should be");
  const std::string refusal = os::create_directory_tree(local / "updates").error().text();
  ::testing::internal::CaptureStderr();
  auto staged = run_task(app.handle(), check_and_stage_update(app.handle()));
  const std::string output = ::testing::internal::GetCapturedStderr();
  std::filesystem::remove(local);
  ASSERT_TRUE(staged && *staged) << (staged ? staged->error().text() : "no answer");
  EXPECT_TRUE(**staged);
  EXPECT_EQ(output, "[updater] could not keep update for next launch: " + refusal + "\n");
  auto pending = take_staged(app);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->update.version(), "0.1.7");
  EXPECT_EQ(pending->bytes, server().installer());
}

TEST(UpdateLoop, APassThatFindsNothingOrFailsKeepsAndStagesNothing) {
  struct Case {
    std::string endpoint;
    std::string error;  // empty: no update, no error
  };
  const Case cases[] = {
      {server().url("/no-update"), ""},
      {server().manifest("version=0.1.6"), ""},
      {server().manifest("version=0.1.6-rc.1"), ""},
      {server().manifest("version=0.1.7&sig=foreign"), "the signature was made with key "},
      {server().manifest("version=0.1.7&file=tampered.exe"), "the signature does not match the data"},
      {server().manifest("version=0.1.7&file=gone.exe"), "`Download request failed with status: 404 Not Found`"},
  };
  for (const auto& c : cases) {
    UpdateTestApp app({c.endpoint}, with_pending_update());
    auto staged = run_task(app.handle(), check_and_stage_update(app.handle()));
    ASSERT_TRUE(staged) << c.endpoint;
    if (c.error.empty()) {
      ASSERT_TRUE(*staged) << c.endpoint << ": " << staged->error().text();
      EXPECT_FALSE(**staged) << c.endpoint;
    } else {
      ASSERT_FALSE(*staged) << c.endpoint;
      EXPECT_TRUE(staged->error().text().starts_with(c.error)) << staged->error().text();
    }
    EXPECT_FALSE(take_staged(app)) << c.endpoint;
    EXPECT_FALSE(std::filesystem::exists(app.updates())) << c.endpoint;
  }
}

TEST(UpdateLoop, TheLoopEndsOnceAnUpdateIsStaged) {
  UpdateTestApp app({server().manifest("version=0.1.7")}, with_pending_update());
  ASSERT_TRUE(testing::run_void_task(app.handle(), run_update_loop(app.handle(), 10ms)));
  EXPECT_TRUE(take_staged(app));
}

// Standard error of a running loop (it writes from a worker thread), read
// once `lines` lines have come or the loop has had `watch` to write them.
struct LoopOutput {
  std::string text;
  std::chrono::steady_clock::duration elapsed{};
};

LoopOutput loop_output(std::vector<std::string> endpoints, std::chrono::nanoseconds interval, std::size_t lines,
                       std::chrono::milliseconds watch, IntervalSleep sleep = nullptr) {
  UpdateTestApp app(std::move(endpoints), with_pending_update());
  testing::TempFolder temp;
  LoopOutput output;
  {
    os::testing::StandardErrorCapture capture(temp / "stderr.txt");
    const auto start = std::chrono::steady_clock::now();
    if (sleep) {
      app.handle().async_runtime().spawn(run_update_loop(app.handle(), interval, sleep));
    } else {
      spawn_update_task(app.handle(), interval);
    }
    const auto deadline = start + watch;
    while (std::ranges::count(capture.text(), '\n') < std::ptrdiff_t(lines) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    app.handle().cleanup_before_exit();  // ends the loop's wait
    output.text = capture.text();
    // Taken after the text, so that no pass in the text came later.
    output.elapsed = std::chrono::steady_clock::now() - start;
  }
  return output;
}

TEST(UpdateLoop, EveryFailedPassWritesOneLineAndWaitsForTheInterval) {
  const std::string line = "[updater] check skipped: `Download request failed with status: 404 Not Found`\n";
  const auto output = loop_output({server().manifest("version=0.1.7&file=gone.exe")}, 300ms, 2, 120s);
  EXPECT_EQ(output.text.size() % line.size(), 0u) << output.text;
  const auto passes = output.text.size() / line.size();
  ASSERT_GE(passes, 2u) << output.text;
  for (std::size_t i = 0; i < passes; ++i) EXPECT_EQ(output.text.substr(i * line.size(), line.size()), line);
  // Every pass after the first came only after the loop had waited its
  // interval.
  EXPECT_GE(output.elapsed, 300ms);
  EXPECT_LE(passes, 1 + std::size_t(output.elapsed / 300ms)) << output.text;

  // No update: nothing is written.
  EXPECT_EQ(loop_output({server().url("/no-update")}, 100ms, 1, 500ms).text, "");
}

TEST(UpdateLoop, AWaitWhosePoolJobFailsStartsTheNextPassAtOnce) {
  const std::string line = "[updater] check skipped: `Download request failed with status: 404 Not Found`\n";
  // With the program's interval a second pass comes only when the wait ends early.
  const auto output = loop_output({server().manifest("version=0.1.7&file=gone.exe")}, UPDATE_CHECK_INTERVAL, 2, 120s,
                                  [](framework::AsyncRuntime&, std::chrono::nanoseconds) {
                                    throw std::runtime_error("the pool thread failed");
                                  });
  ASSERT_GE(output.text.size(), 2 * line.size()) << output.text;
  EXPECT_EQ(output.text.substr(0, 2 * line.size()), line + line);
}

TEST(UpdateLoop, WithTheCompiledInSettingsTheFirstCheckIsSkippedAtOnceAndNothingIsRequested) {
  auto compiled = config::make_application_config();
  ASSERT_TRUE(compiled) << compiled.error().text();
  auto package = config::make_package_info(compiled->product_name, compiled->version);
  ASSERT_TRUE(package) << package.error().text();
  auto context = framework::test_context();
  context.plugin_settings = compiled->plugin_settings;
  context.version = package->version;

  testing::TempFolder home;
  testing::ScopedEnvironmentVariable state("XDG_STATE_HOME", (home / "state").string());
  framework::Builder builder = with_pending_update();
  builder.plugin(framework::updater::updater_plugin());
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app) << app.error().text();
  std::string written;
  {
    // The first pass's line, long before the interval's end; a busy machine
    // may take a while to run the pass.
    os::testing::StandardErrorCapture capture(home / "stderr.txt");
    spawn_update_task(app->handle());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (capture.text().find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    app->handle().cleanup_before_exit();
    written = capture.text();
  }
  EXPECT_EQ(written, "[updater] check skipped: Updater does not have any endpoints set.\n");
  EXPECT_FALSE(app->handle().state<PendingUpdate>().slot.lock()->has_value());
  EXPECT_FALSE(std::filesystem::exists(*app->handle().path().app_local_data_dir() / "updates"));
}

TEST(UpdateLoopDeathTest, APassWithoutPendingUpdateStopsTheProgramNamingTheType) {
  // The pass runs on the run time's workers, which a forked child would not have.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifndef _WIN32
  // The child dies before its folders are removed, so they go inside this
  // one, which the surviving parent removes. Not under Wine: there the
  // parent catches the child's standard error in a temporary file that
  // stays open past the end of the test, and this folder with it.
  testing::TempFolder temp;
  testing::ScopedEnvironmentVariable tmpdir("TMPDIR", temp.path().string());
#endif
  EXPECT_DEATH(
      {
        UpdateTestApp app({server().manifest("version=0.1.7")});
        (void)run_task(app.handle(), check_and_stage_update(app.handle()));
      },
      "state not managed for type `vemtra_desktop::updater::PendingUpdate`");
}

TEST(UpdateLoop, AStagedUpdateWithoutAMainWindowChangesNoTitle) {
  // Without a display no window can be opened; the pass still stages.
  UpdateTestApp app({server().manifest("version=0.1.7")}, with_pending_update());
  ASSERT_FALSE(app.handle().get_webview_window("main"));
  auto staged = run_task(app.handle(), check_and_stage_update(app.handle()));
  ASSERT_TRUE(staged && *staged && **staged);
  EXPECT_TRUE(take_staged(app));
}

}  // namespace
}  // namespace vemtra::updater
