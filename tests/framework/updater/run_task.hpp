// Runs a task on an application's asynchronous run time and waits for its
// result, for tests that drive the update plugin without an event loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "framework/application.hpp"

namespace vemtra::testing {

template <typename T>
framework::Task<void> deliver(framework::Task<T> task, std::promise<T> done) {
  done.set_value(co_await task);
}

// None when the task did not finish within a minute.
template <typename T>
std::optional<T> run_task(const framework::ApplicationHandle& app, framework::Task<T> task) {
  std::promise<T> done;
  auto result = done.get_future();
  app.async_runtime().spawn(deliver(std::move(task), std::move(done)));
  if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not finish";
    return std::nullopt;
  }
  return result.get();
}

inline framework::Task<void> deliver_done(framework::Task<void> task, std::promise<void> done) {
  co_await task;
  done.set_value();
}

// False when the task did not finish within a minute.
inline bool run_void_task(const framework::ApplicationHandle& app, framework::Task<void> task) {
  std::promise<void> done;
  auto result = done.get_future();
  app.async_runtime().spawn(deliver_done(std::move(task), std::move(done)));
  return result.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
}

}  // namespace vemtra::testing
