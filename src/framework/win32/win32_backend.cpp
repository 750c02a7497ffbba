// Win32: the UI thread's message loop, woken for the framework's own jobs by
// an event that it waits for beside its messages. An event is never lost in
// a modal loop (a dialog's loop drops thread messages) and needs no window.
// Webview windows need the WebView2 SDK, which this build does not have, so
// building one fails with an honest error.
#include <windows.h>

#include "framework/detail/backend.hpp"
#include "os/system_error.hpp"

namespace vemtra::framework::detail {
namespace {

constexpr const char* kNoWebView = "WebView2 is not available in this build, so no webview window can be opened.";

class Win32Backend final : public Backend {
 public:
  Win32Backend(BackendEvents& events, HANDLE wake_event) : events_(events), wake_event_(wake_event) {}
  ~Win32Backend() override { CloseHandle(wake_event_); }

  void run_loop(std::function<void()> on_started) override {
    quit_ = false;
    on_started();
    while (!quit_) {
      const DWORD woke = MsgWaitForMultipleObjectsEx(1, &wake_event_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (woke == WAIT_OBJECT_0) events_.drain_requests();
      dispatch_waiting_messages();
    }
  }

  void quit_loop() override {
    quit_ = true;
    SetEvent(wake_event_);
  }

  void wake() override { SetEvent(wake_event_); }

  FrameworkResult<void> create_window(std::uint64_t, WindowSpec) override { return framework_error(kNoWebView); }
  void request(std::uint64_t, WindowRequest) override {}
  void set_title(std::uint64_t, const std::string&) override {}
  void destroy_all_windows() override {}

 private:
  void dispatch_waiting_messages() {
    MSG message;
    while (!quit_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  BackendEvents& events_;
  HANDLE wake_event_;  // auto-reset
  bool quit_ = false;
};

}  // namespace

FrameworkResult<std::unique_ptr<Backend>> make_backend(BackendEvents& events, BackendSettings) {
  HANDLE wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (wake_event == nullptr) {
    return framework_error("The application's event loop could not be created: " + os::last_error().text());
  }
  return std::unique_ptr<Backend>(new Win32Backend(events, wake_event));
}

}  // namespace vemtra::framework::detail
