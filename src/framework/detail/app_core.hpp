// The shared heart of one application: what the builder assembled, the
// window registry, and the run loop's exit logic. Every ApplicationHandle
// points here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "framework/application.hpp"
#include "framework/detail/backend.hpp"
#include "framework/detail/ui_queue.hpp"

namespace vemtra::framework::detail {

class AppCore final : public BackendEvents, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(FrameworkContext context, StateRegistry states, std::vector<std::unique_ptr<Plugin>> plugins,
          SetupHook setup);

  FrameworkContext context;
  StateRegistry states;
  PathResolver paths;
  AsyncRuntime runtime;
  std::unique_ptr<Backend> backend;
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  RunEventCallback callback;
  std::thread::id ui_thread = std::this_thread::get_id();

  ApplicationHandle handle() { return ApplicationHandle(shared_from_this()); }

  // Any thread. The error says that the event loop no longer takes requests.
  FrameworkResult<void> post(std::move_only_function<void()> job);

  // UI thread: runs the loop and returns the exit code.
  int run(RunEventCallback run_callback);
  // UI thread: delivers the exit request and, unless prevented, ends the loop.
  void request_exit(std::optional<int> code);
  void cleanup();
  // UI thread: backend objects are released on the thread that made them.
  void release_backend();

  FrameworkResult<WebviewWindow> build_window(WindowSpec options);
  std::optional<WebviewWindow> find_window(std::string_view label);

  void drain_requests() override;
  void window_destroyed(std::uint64_t id) override;

 private:
  void start();
  void decide_exit(std::optional<int> code, bool preventable);
  void deliver(RunEvent& event);

  UiQueue queue_;
  // UI thread only.
  bool started_ = false;
  bool exit_decided_ = false;
  std::optional<int> exit_code_;

  std::mutex backend_mutex_;
  std::mutex cleanup_mutex_;
  std::mutex windows_mutex_;
  std::map<std::string, std::uint64_t, std::less<>> window_ids_;
  std::uint64_t next_window_id_ = 1;
};

}  // namespace vemtra::framework::detail
