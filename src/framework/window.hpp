// Webview windows: the builder the shell opens them with, the handle it finds
// them by label with, and the two handlers a window's webview consults.
// Windows are built on the UI thread; a handle's requests may come from any
// thread and are applied on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/error.hpp"

namespace vemtra::framework {

class ApplicationHandle;

namespace detail {
class AppCore;
struct OpenerState;
}  // namespace detail

// How long a window's build waits for the webview runtime to answer each of
// its asynchronous steps (its environment, then the window's webview). A
// WebView2 Runtime whose browser process starts cold, on a slow disk or
// behind a virus scan, can take several seconds: 20 s leaves it room, while
// a runtime that never answers still brings the start-up problem dialog up
// well within a minute (both waits together, after the server's start).
inline constexpr std::chrono::milliseconds kDefaultWebviewStartTimeout{20000};

// The longest window title, in UTF-8 bytes, that goes to the window system:
// X refuses a property larger than its request size with a fatal error, and
// no title bar shows this much. A longer title is cut and ends in "…".
inline constexpr std::size_t kMaxWindowTitleBytes = 4096;

// Logical units: the system's scale factor is applied by the backend.
struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

// What a page asked for when it opened a window (window.open features).
struct WindowFeatures {
  std::optional<LogicalPosition> position;
  std::optional<LogicalSize> size;
};

// The webview that asked for a new window; a window built with it as opener
// shares its context and becomes the window the page's request returns.
class WebviewOpener {
 public:
  explicit WebviewOpener(std::shared_ptr<detail::OpenerState> state) : state_(std::move(state)) {}
  const std::shared_ptr<detail::OpenerState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::OpenerState> state_;
};

struct NewWindowRequest {
  // The requested address as the webview serialised it.
  std::string url;
  WindowFeatures features;
  WebviewOpener opener;
};

class WebviewWindow {
 public:
  WebviewWindow(std::shared_ptr<detail::AppCore> core, std::uint64_t id, std::string label);

  const std::string& label() const { return label_; }

  // Each request is queued for the UI thread; the error says that the event
  // loop no longer takes requests. A request for a window that has closed
  // meanwhile does nothing.
  FrameworkResult<void> unminimize() const;
  FrameworkResult<void> show() const;
  FrameworkResult<void> set_focus() const;
  FrameworkResult<void> set_title(std::string title) const;

  std::uint64_t id() const { return id_; }

 private:
  std::shared_ptr<detail::AppCore> core_;
  std::uint64_t id_;
  std::string label_;
};

class NewWindowResponse {
 public:
  static NewWindowResponse deny() { return NewWindowResponse(std::nullopt); }
  static NewWindowResponse create(WebviewWindow window) { return NewWindowResponse(std::move(window)); }
  const std::optional<WebviewWindow>& window() const { return window_; }

 private:
  explicit NewWindowResponse(std::optional<WebviewWindow> window) : window_(std::move(window)) {}
  std::optional<WebviewWindow> window_;
};

// Called for every navigation of the window's webview (first load, each
// redirect, every frame) with the target address; false cancels it.
using NavigationHandler = std::function<bool(std::string_view url)>;

// Called when a page opens a window (window.open, target=_blank). Without a
// handler nothing opens and window.open gives null.
using NewWindowHandler = std::function<NewWindowResponse(const NewWindowRequest&)>;

struct WindowSpec {
  std::string label;
  std::string url;
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;
  NavigationHandler navigation_handler;
  NewWindowHandler new_window_handler;
  std::shared_ptr<detail::OpenerState> opener;
};

class WebviewWindowBuilder {
 public:
  // The URL is loaded as it is given.
  WebviewWindowBuilder(const ApplicationHandle& app, std::string label, std::string url);

  WebviewWindowBuilder& title(std::string title);
  WebviewWindowBuilder& inner_size(double width, double height);
  WebviewWindowBuilder& min_inner_size(double width, double height);
  WebviewWindowBuilder& position(double x, double y);
  WebviewWindowBuilder& on_navigation(NavigationHandler handler);
  WebviewWindowBuilder& on_new_window(NewWindowHandler handler);
  // Builds the webview in the opener's context, as the answer to its request.
  WebviewWindowBuilder& opener(const WebviewOpener& opener);

  // UI thread only. The window is shown once built.
  FrameworkResult<WebviewWindow> build();

 private:
  std::shared_ptr<detail::AppCore> core_;
  WindowSpec options_;
};

}  // namespace vemtra::framework
