// The background update loop: one pass at once and then one after every
// interval, until a pass has kept and staged a verified update.
#pragma once

#include <chrono>
#include <string_view>

#include "framework/application.hpp"
#include "framework/task.hpp"

namespace vemtra::updater {

inline constexpr std::chrono::nanoseconds UPDATE_CHECK_INTERVAL = std::chrono::seconds(21600);

inline constexpr std::string_view kCheckSkipped = "check skipped: {}";
// With an em dash.
inline constexpr std::string_view kUpdateTitle = "Vemtra \xe2\x80\x94 update {} will install when you close or reopen";
inline constexpr std::string_view kMainWindowLabel = "main";

// The pool's job: one wait for the whole pause, cut short only when the run
// time shuts down at exit.
void sleep_update_interval(framework::AsyncRuntime& runtime, std::chrono::nanoseconds pause);

// The pool job of a wait. The program's is sleep_update_interval; tests give
// one that fails, which the system's sleep never does.
using IntervalSleep = void (*)(framework::AsyncRuntime&, std::chrono::nanoseconds);

// Ends only after a pass has staged an update. The program waits
// UPDATE_CHECK_INTERVAL between passes.
framework::Task<void> run_update_loop(framework::ApplicationHandle app,
                                      std::chrono::nanoseconds interval = UPDATE_CHECK_INTERVAL,
                                      IntervalSleep sleep = sleep_update_interval);

// One pass: true when an update was kept, staged and announced in the main
// window's title; false when there is none; the plugin's error otherwise.
framework::Task<framework::FrameworkResult<bool>> check_and_stage_update(const framework::ApplicationHandle& app);

// A pause that holds no worker of the run time: one sleep on its blocking
// pool. A job that fails ends the wait at once.
framework::Task<void> wait_update_interval(const framework::ApplicationHandle& app, std::chrono::nanoseconds pause,
                                           IntervalSleep sleep = sleep_update_interval);

}  // namespace vemtra::updater
