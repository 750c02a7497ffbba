// The update loop's passes: build the updater with this pass's before-exit
// hook, check, download and verify, keep for the next launch, stage for the
// exit, retitle the main window.
#include "updater/update_loop.hpp"

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <optional>

#include "framework/updater/updater_plugin.hpp"
#include "updater/before_exit_hook.hpp"
#include "updater/diagnostics.hpp"
#include "updater/kept_update.hpp"
#include "updater/pending_update.hpp"

namespace vemtra::updater {
namespace {

using framework::FrameworkResult;
using framework::updater::AvailableUpdate;

void stage(const framework::ApplicationHandle& app, StagedUpdate staged) {
  auto slot = app.state<PendingUpdate>().slot.lock();
  *slot = std::move(staged);
}

void announce(const framework::ApplicationHandle& app, std::string_view version) {
  auto window = app.get_webview_window(kMainWindowLabel);
  if (window) (void)window->set_title(fmt::format(fmt::runtime(kUpdateTitle), version));
}

// The updater is let go as soon as the check has answered.
framework::Task<FrameworkResult<std::optional<AvailableUpdate>>> find_update(
    const framework::ApplicationHandle& app, const std::shared_ptr<std::atomic<bool>>& installing) {
  BeforeExitHookCaptures captures{app, installing};
  auto updater = framework::updater::updater_builder(app)
                     .on_before_exit([captures] { before_exit_hook(captures); })
                     .relaunch_after_install(false)
                     .build();
  if (!updater) co_return std::unexpected(updater.error());
  auto check = updater->check();
  co_return co_await check;
}

}  // namespace

framework::Task<FrameworkResult<bool>> check_and_stage_update(const framework::ApplicationHandle& app) {
  auto installing = std::make_shared<std::atomic<bool>>(false);
  // Only named objects are awaited: g++ 12 destroys some temporaries of a
  // co_await expression twice.
  auto finding = find_update(app, installing);
  auto found = co_await finding;
  if (!found) co_return std::unexpected(found.error());
  if (!*found) co_return false;
  AvailableUpdate update = std::move(**found);
  // The next launch would not read such a keep back, and so would find,
  // download and stage the same release again every time.
  if (auto keepable = check_keepable(update.version(), update.signature()); !keepable) {
    co_return framework::framework_error(keepable.error().text());
  }
  auto download = update.download([](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  auto bytes = co_await download;
  if (!bytes) co_return std::unexpected(bytes.error());
  keep_update_for_next_launch(app, update.version(), update.signature(), *bytes);
  const std::string version = update.version();
  stage(app, StagedUpdate{std::move(update), std::move(*bytes), std::move(installing)});
  announce(app, version);
  co_return true;
}

void sleep_update_interval(framework::AsyncRuntime& runtime, std::chrono::nanoseconds pause) {
  (void)runtime.sleep_blocking(pause);
}

framework::Task<void> wait_update_interval(const framework::ApplicationHandle& app, std::chrono::nanoseconds pause,
                                           IntervalSleep sleep) {
  framework::AsyncRuntime& runtime = app.async_runtime();
  // A job that fails ends the wait at once.
  auto job = runtime.spawn_blocking([&runtime, pause, sleep] { sleep(runtime, pause); });
  (void)co_await job;
}

framework::Task<void> run_update_loop(framework::ApplicationHandle app, std::chrono::nanoseconds interval,
                                      IntervalSleep sleep) {
  for (;;) {
    auto pass = check_and_stage_update(app);
    auto staged = co_await pass;
    if (staged && *staged) co_return;
    if (!staged) write_updater_line(fmt::format(fmt::runtime(kCheckSkipped), staged.error().text()));
    auto wait = wait_update_interval(app, interval, sleep);
    co_await wait;
  }
}

}  // namespace vemtra::updater
