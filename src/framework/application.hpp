// The application as the shell assembles and runs it: a builder that takes
// plugins, managed state and the setup hook; the built application, whose
// run loop owns the UI thread until the process exits; and the handle that
// every callback gets and that any thread may hold.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/async_runtime.hpp"
#include "framework/context.hpp"
#include "framework/error.hpp"
#include "framework/path_resolver.hpp"
#include "framework/run_event.hpp"
#include "framework/state_registry.hpp"
#include "framework/window.hpp"

namespace vemtra::framework {

class Plugin;

// Cheap to copy and usable from any thread; copies share one application.
class ApplicationHandle {
 public:
  explicit ApplicationHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Stops the program with a message naming T when T was never managed.
  template <typename T>
  T& state() const {
    return states().get<T>();
  }
  // Null when T was never managed.
  template <typename T>
  T* try_state() const {
    return states().try_get<T>();
  }

  std::optional<WebviewWindow> get_webview_window(std::string_view label) const;
  // A registered plugin by name, or null; plugins are gone once the
  // application has been destroyed.
  Plugin* find_plugin(std::string_view name) const;
  const PathResolver& path() const;
  AsyncRuntime& async_runtime() const;
  const FrameworkContext& context() const;

  // Asks the event loop to exit with this code: the exit request reaches the
  // plugins and the run-event callback on the UI thread. When the loop is
  // ending already (its last window closed, or an earlier request), the
  // request is not delivered again but its code is the one the process ends
  // with. Fails when the event loop no longer takes requests.
  FrameworkResult<void> exit(int code) const;

  // The pre-exit clean-up: the plugins' clean-up, then the asynchronous run
  // time's shutdown. The framework runs it when its event loop has ended;
  // code that ends the process itself runs it first. Safe to run again.
  void cleanup_before_exit() const;

  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  const StateRegistry& states() const;

  std::shared_ptr<detail::AppCore> core_;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // While the application is built, in the order the plugins were registered.
  // An error fails the build.
  virtual FrameworkResult<void> initialize(const ApplicationHandle& app) = 0;
  // Each run event, before the application's callback sees it.
  virtual void on_run_event(const ApplicationHandle&, RunEvent&) {}
  // Part of the pre-exit clean-up; may run more than once.
  virtual void on_cleanup() {}
};

using SetupHook = std::function<FrameworkResult<void>(const ApplicationHandle&)>;
using RunEventCallback = std::function<void(const ApplicationHandle&, RunEvent&)>;

class Application {
 public:
  explicit Application(std::shared_ptr<detail::AppCore> core);
  ~Application();
  Application(Application&&) noexcept;
  Application& operator=(Application&&) noexcept;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  ApplicationHandle handle() const { return ApplicationHandle(core_); }

  // Runs the event loop on this thread. Once the loop is ready the setup
  // hook runs, then the ready event is delivered; when it ends (an exit
  // request that nobody prevented), the exit event is delivered, the pre-exit
  // clean-up runs and the process exits with the requested code (0 without).
  [[noreturn]] void run(RunEventCallback callback);

  // The same, but returns the exit code instead of ending the process.
  int run_return(RunEventCallback callback);

 private:
  std::shared_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Plugin> plugin);

  // Constructs one value of T in place; managing T twice stops the program.
  template <typename T, typename... Args>
  Builder& manage(Args&&... args) {
    states_.manage<T>(std::forward<Args>(args)...);
    return *this;
  }

  // Runs once on the UI thread when the event loop is ready. If it fails,
  // "Failed to setup app: {}" goes to standard error and the application
  // exits with code 1.
  Builder& setup(SetupHook hook);

  // How long a window's build waits for the webview runtime's answers
  // before it fails; the default suits real machines.
  Builder& webview_start_timeout(std::chrono::milliseconds timeout);

  // Creates the event loop and the run time and initialises the plugins;
  // the builder is used up.
  FrameworkResult<Application> build(FrameworkContext context);

 private:
  StateRegistry states_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  std::chrono::milliseconds webview_start_timeout_ = kDefaultWebviewStartTimeout;
};

// Ends the process with the code after flushing standard output and error;
// nothing else runs (callers run the pre-exit clean-up first).
[[noreturn]] void exit_process(int code);

}  // namespace vemtra::framework
