// What the portable core needs from a windowing backend (GTK + WebKitGTK, or
// Win32): the event loop, a thread-safe wake-up, and the windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "framework/context.hpp"
#include "framework/error.hpp"
#include "framework/window.hpp"

namespace vemtra::framework::detail {

// A backend's record of a webview that asked for a new window.
struct OpenerState {
  virtual ~OpenerState() = default;
};

enum class WindowRequest { Unminimize, Show, SetFocus };

// What the backend reports to the core, always on the UI thread.
class BackendEvents {
 public:
  virtual void drain_requests() = 0;
  virtual void window_destroyed(std::uint64_t id) = 0;

 protected:
  ~BackendEvents() = default;
};

struct BackendSettings {
  WindowIcon icon;
  // The application's local data folder, where the webview keeps its own
  // data (website data, caches).
  std::function<FrameworkResult<std::filesystem::path>()> local_data_dir;
  std::chrono::milliseconds webview_start_timeout = kDefaultWebviewStartTimeout;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs the loop on the calling thread until quit_loop(); on_started runs
  // once inside the loop, before any wake-up is served.
  virtual void run_loop(std::function<void()> on_started) = 0;
  virtual void quit_loop() = 0;
  // Any thread: have drain_requests() called on the UI thread soon.
  virtual void wake() = 0;
  virtual FrameworkResult<void> create_window(std::uint64_t id, WindowSpec options) = 0;
  virtual void request(std::uint64_t id, WindowRequest request) = 0;
  virtual void set_title(std::uint64_t id, const std::string& title) = 0;
  virtual void destroy_all_windows() = 0;
};

FrameworkResult<std::unique_ptr<Backend>> make_backend(BackendEvents& events, BackendSettings settings);

}  // namespace vemtra::framework::detail
