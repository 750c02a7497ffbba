// The run loop's portable logic: setup, run events, exit requests, the
// window registry and the pre-exit clean-up.
#include "framework/detail/app_core.hpp"

#include <cstdio>

namespace vemtra::framework::detail {
namespace {

constexpr const char* kLoopClosed = "The application's event loop no longer takes requests.";
constexpr const char* kNotUiThread = "Windows can only be built on the application's UI thread.";

}  // namespace

// The paths member is built from the member context, which has already been moved in. This relies
// on context being declared before paths, because members are initialised in declaration order.
AppCore::AppCore(FrameworkContext context_in, StateRegistry states_in,
                 std::vector<std::unique_ptr<Plugin>> plugins_in, SetupHook setup_in)
    : context(std::move(context_in)),
      states(std::move(states_in)),
      paths(context.identifier),
      plugins(std::move(plugins_in)),
      setup(std::move(setup_in)) {}

// This can be called from any thread. It fails only when the queue refuses the job, which happens
// once run has closed it. The wake-up is done under backend_mutex_ so it cannot race
// release_backend. With no backend, the job simply waits in the queue.
FrameworkResult<void> AppCore::post(std::move_only_function<void()> job) {
  if (!queue_.post(std::move(job))) return framework_error(kLoopClosed);
  std::lock_guard lock(backend_mutex_);
  if (backend) backend->wake();
  return {};
}

int AppCore::run(RunEventCallback run_callback) {
  callback = std::move(run_callback);
  // start runs from inside the loop once the loop is ready.
  backend->run_loop([this] { start(); });
  queue_.close();
  // From here on, decide_exit only records codes. Also, the window_destroyed calls caused by the
  // next line post no further exit requests.
  exit_decided_ = true;
  backend->destroy_all_windows();
  RunEvent event = RunEvent::exit();
  deliver(event);
  cleanup();
  // Without any requested code the process ends with 0, including an unprevented exit from the
  // last window closing.
  return exit_code_.value_or(0);
}

void AppCore::start() {
  if (setup) {
    auto done = setup(handle());
    if (!done) {
      std::fprintf(stderr, "Failed to setup app: %s\n", done.error().text().c_str());
      std::fflush(stderr);
      // started_ is set before the exit so that drain_requests, which does nothing until then,
      // runs queued jobs while the loop winds down.
      started_ = true;
      // Not preventable: a failed setup always ends the loop, with code 1.
      decide_exit(1, false);
      return;
    }
  }
  started_ = true;
  RunEvent ready = RunEvent::ready();
  deliver(ready);
  // Jobs posted before the loop started, such as from plugin initialisation or setup, run only
  // now, after the ready event.
  queue_.drain();
}

void AppCore::request_exit(std::optional<int> code) { decide_exit(code, true); }

void AppCore::decide_exit(std::optional<int> code, bool preventable) {
  if (exit_decided_) {
    // The loop is ending already, for whatever asked first (the last
    // window's close, say); a code asked for meanwhile, such as a failed
    // start-up's, is still the one the process ends with.
    if (code) exit_code_ = code;
    return;
  }
  RunEvent event = RunEvent::exit_requested(code);
  deliver(event);
  // A prevented request changes nothing, and the loop keeps running. A later request delivers the
  // event again.
  if (preventable && event.exit_prevented()) return;
  exit_decided_ = true;
  exit_code_ = code;
  backend->quit_loop();
}

void AppCore::deliver(RunEvent& event) {
  const ApplicationHandle app = handle();
  // Plugins see the event in registration order, by reference, so a plugin's change to it, such as
  // preventing the exit, is seen by later plugins and by the callback.
  for (auto& plugin : plugins) plugin->on_run_event(app, event);
  if (callback) callback(app, event);
}

void AppCore::cleanup() {
  // The lock serialises calls from run, the handle and the destructor. Plugins are cleaned up in
  // reverse registration order.
  std::lock_guard lock(cleanup_mutex_);
  for (auto plugin = plugins.rbegin(); plugin != plugins.rend(); ++plugin) (*plugin)->on_cleanup();
  runtime.shutdown();
}

void AppCore::release_backend() {
  std::lock_guard lock(backend_mutex_);
  backend.reset();
}

FrameworkResult<WebviewWindow> AppCore::build_window(WindowSpec options) {
  // The thread is checked first, so a call from any other thread reserves nothing.
  if (std::this_thread::get_id() != ui_thread) return framework_error(kNotUiThread);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(windows_mutex_);
    // The label is reserved under the lock before the backend builds the window, so two builds
    // with one label cannot both pass. The reservation is undone if creation fails.
    if (window_ids_.contains(options.label)) {
      return framework_error("A window labelled `" + options.label + "` already exists.");
    }
    id = next_window_id_++;
    window_ids_.emplace(options.label, id);
  }
  // The label is copied because options is moved into create_window.
  std::string label = options.label;
  auto created = backend->create_window(id, std::move(options));
  if (!created) {
    std::lock_guard lock(windows_mutex_);
    window_ids_.erase(label);
    return std::unexpected(created.error());
  }
  return WebviewWindow(shared_from_this(), id, std::move(label));
}

std::optional<WebviewWindow> AppCore::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  const auto found = window_ids_.find(label);
  if (found == window_ids_.end()) return std::nullopt;
  return WebviewWindow(shared_from_this(), found->second, found->first);
}

void AppCore::drain_requests() {
  if (started_) queue_.drain();
}

void AppCore::window_destroyed(std::uint64_t id) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    // The entry is matched by id, not label. An id that is already gone leaves the map unchanged.
    std::erase_if(window_ids_, [id](const auto& entry) { return entry.second == id; });
    last = window_ids_.empty();
  }
  // Posted, not run here: this comes from inside the backend's destroy signal.
  if (last && !exit_decided_) (void)post([this] { request_exit(std::nullopt); });
}

}  // namespace vemtra::framework::detail
