// Win32 + WebView2: top-level windows, each hosting a WebView2 controller.
// One WebView2 environment serves every window of the process. Everything
// here runs on the UI thread except wake().
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "framework/detail/backend.hpp"
#include "framework/win32/com_callback.hpp"
#include "framework/win32/webview2_loader.hpp"

namespace vemtra::framework::detail {

// A page's open request for a new window, held until a window adopts it or
// it is refused; the deferral keeps window.open waiting meanwhile.
struct Win32Opener final : OpenerState {
  ~Win32Opener() override { finish(nullptr); }
  // Completes the request: with the adopted window's webview, or refused.
  // True when the webview took the new window.
  bool finish(ICoreWebView2* new_window);

  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;
  ComPtr<ICoreWebView2Environment> environment;
  bool open = true;  // not yet adopted or refused
};

struct Win32WindowEntry {
  class Win32Backend* backend = nullptr;
  std::uint64_t id = 0;
  HWND window = nullptr;
  std::string url;
  std::optional<LogicalSize> min_inner_size;
  NavigationHandler navigation;
  NewWindowHandler new_window;
  // Set once the controller's asynchronous creation completes.
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  // The request this window answers, until its webview exists.
  std::shared_ptr<Win32Opener> opener;
  // A focus request that came before the webview.
  bool focus_pending = false;
  // From WM_DESTROY on: the runtime may answer inside DestroyWindow.
  bool destroying = false;
};

// How the creation of a window's webview ended, for a build that waits.
struct WebviewWait {
  bool done = false;
  FrameworkResult<void> outcome;
};

class Win32Backend final : public Backend {
 public:
  // `apartment` is how the UI thread's COM set-up went.
  Win32Backend(BackendEvents& events, BackendSettings settings, HANDLE wake_event, HRESULT apartment);
  ~Win32Backend() override;

  void run_loop(std::function<void()> on_started) override;
  void quit_loop() override;
  void wake() override;
  FrameworkResult<void> create_window(std::uint64_t id, WindowSpec options) override;
  void request(std::uint64_t id, WindowRequest request) override;
  void set_title(std::uint64_t id, const std::string& title) override;
  void destroy_all_windows() override;

  Win32WindowEntry* find(std::uint64_t id);
  void on_window_destroyed(std::uint64_t id);
  // A window that answers a page's request and whose webview has not come
  // within the bound: the request is refused and the window goes.
  void on_webview_overdue(std::uint64_t id);
  // The session's end as a window hears of it: asked (WM_QUERYENDSESSION),
  // then told whether it ends (WM_ENDSESSION).
  void on_session_query();
  void on_session_end(std::uint64_t id, bool ending);
  // The one environment of the process, which every window's webview shares.
  const ComPtr<ICoreWebView2Environment>& shared_environment() const { return environment_; }

 private:
  FrameworkResult<ComPtr<ICoreWebView2Environment>> environment();
  void dispatch_waiting_messages();
  FrameworkResult<void> create_webview(Win32WindowEntry& entry, ICoreWebView2Environment* environment);
  FrameworkResult<void> wait_for_webview(std::uint64_t id, WebviewWait& wait,
                                         std::chrono::steady_clock::time_point deadline);
  HRESULT request_controller(const Win32WindowEntry& entry, ICoreWebView2Environment* environment,
                             std::shared_ptr<WebviewWait> wait);
  void on_controller_created(std::uint64_t id, HRESULT result, ICoreWebView2Controller* made, WebviewWait* wait);
  FrameworkResult<void> attach_webview(Win32WindowEntry& entry, HRESULT result, ICoreWebView2Controller* made);
  void discard_window(std::uint64_t id);

  // Declared first so that it is released last: the DLL goes after every
  // object it made.
  std::optional<WebView2Loader> loader_;
  BackendEvents& events_;
  BackendSettings settings_;
  HANDLE wake_event_;  // auto-reset
  HRESULT apartment_;
  std::string data_folder_;  // the webview's, once its environment is asked for
  HICON icon_ = nullptr;
  bool quit_ = false;
  // Asked whether the session may end, and not told yet that it goes on.
  bool session_ending_ = false;
  ComPtr<ICoreWebView2Environment> environment_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Win32WindowEntry>> windows_;
};

// The timer of a window that answers a page's request, until its webview comes.
inline constexpr UINT_PTR kWebviewOverdueTimer = 1;

// The top-level window: its class, geometry at the monitor's scale, and
// messages (sizing, minimum size, close).
FrameworkResult<HWND> create_top_level_window(Win32WindowEntry& entry, const WindowSpec& options, HICON icon);
void fit_webview_to_client(const Win32WindowEntry& entry);
// Closes the window's webview while its own child windows still exist.
void close_webview(Win32WindowEntry& entry);

// The webview's events: navigations through the window's navigation
// handler, new-window requests through its new-window handler. The
// runtime's refusal of any of them is returned.
HRESULT connect_webview_events(Win32Backend& backend, std::uint64_t id, ICoreWebView2* webview);

HICON make_window_icon(const WindowIcon& icon);

}  // namespace vemtra::framework::detail
