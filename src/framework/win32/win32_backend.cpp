// Win32: the UI thread's message loop, woken for the framework's own jobs by
// an event that it waits for beside its messages. An event is never lost in
// a modal loop (a dialog's loop drops thread messages) and needs no window.
#include "framework/win32/win32_backend.hpp"

#include <vector>

#include "os/system_error.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::framework::detail {
namespace {

constexpr const char* kRequestClosed = "The page's request for a new window is no longer open.";

// Runs the UI thread's messages until `done`: WebView2 completes its calls
// through them. A quit message is put back for the outer loop.
template <typename Done>
void pump_messages_until(Done done) {
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (got < 0) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

FrameworkResult<std::unique_ptr<Backend>> make_backend(BackendEvents& events, BackendSettings settings) {
  // Sizes are given in logical units and scaled per monitor by the backend.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // WebView2 wants a single-threaded apartment on its UI thread; one that is
  // already set up stays as it is.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HANDLE wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (wake_event == nullptr) {
    return framework_error("The application's event loop could not be created: " + os::last_error().text());
  }
  return std::unique_ptr<Backend>(new Win32Backend(events, std::move(settings), wake_event));
}

void Win32Opener::finish(ICoreWebView2* new_window) {
  if (!deferral) return;
  if (new_window != nullptr) {
    args->put_NewWindow(new_window);
  } else {
    args->put_Handled(TRUE);
  }
  deferral->Complete();
  deferral.reset();
  args.reset();
}

Win32Backend::Win32Backend(BackendEvents& events, BackendSettings settings, HANDLE wake_event)
    : events_(events), settings_(std::move(settings)), wake_event_(wake_event) {
  icon_ = make_window_icon(settings_.icon);
}

Win32Backend::~Win32Backend() {
  destroy_all_windows();
  environment_.reset();
  if (icon_ != nullptr) DestroyIcon(icon_);
  CloseHandle(wake_event_);
}

void Win32Backend::run_loop(std::function<void()> on_started) {
  quit_ = false;
  on_started();
  while (!quit_) {
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &wake_event_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) events_.drain_requests();
    dispatch_waiting_messages();
  }
}

void Win32Backend::quit_loop() {
  quit_ = true;
  SetEvent(wake_event_);
}

void Win32Backend::wake() { SetEvent(wake_event_); }

void Win32Backend::dispatch_waiting_messages() {
  MSG message;
  while (!quit_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

Win32WindowEntry* Win32Backend::find(std::uint64_t id) {
  const auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second.get();
}

void Win32Backend::on_window_destroyed(std::uint64_t id) {
  auto found = windows_.find(id);
  if (found == windows_.end()) return;
  std::unique_ptr<Win32WindowEntry> entry = std::move(found->second);
  windows_.erase(found);
  if (entry->controller) entry->controller->Close();
  events_.window_destroyed(id);
}

// The environment is made once, for the first window, and waited for: a
// machine without the runtime must fail that window's build, not leave an
// empty window behind.
FrameworkResult<ComPtr<ICoreWebView2Environment>> Win32Backend::environment() {
  if (environment_) return environment_;
  if (!loader_) {
    auto loaded = WebView2Loader::load();
    if (!loaded) return std::unexpected(loaded.error());
    loader_.emplace(std::move(*loaded));
  }
  auto folder = settings_.webview_data_dir();
  if (!folder) return std::unexpected(folder.error());
  struct Outcome {
    bool done = false;
    HRESULT result = E_FAIL;
    ComPtr<ICoreWebView2Environment> environment;
  };
  auto outcome = std::make_shared<Outcome>();
  auto handler = com_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                              IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                              ICoreWebView2Environment*>([outcome](HRESULT result, ICoreWebView2Environment* made) {
    outcome->result = result;
    if (SUCCEEDED(result)) outcome->environment = ComPtr<ICoreWebView2Environment>::borrow(made);
    outcome->done = true;
    return S_OK;
  });
  const std::wstring data_folder = folder->wstring();
  const HRESULT started = loader_->create_environment()(nullptr, data_folder.c_str(), nullptr, handler.get());
  if (FAILED(started)) return std::unexpected(environment_error(started));
  pump_messages_until([&] { return outcome->done; });
  if (!outcome->done) return std::unexpected(environment_error(E_ABORT));
  if (FAILED(outcome->result) || !outcome->environment) {
    return std::unexpected(environment_error(FAILED(outcome->result) ? outcome->result : E_POINTER));
  }
  environment_ = outcome->environment;
  return environment_;
}

FrameworkResult<void> Win32Backend::create_window(std::uint64_t id, WindowSpec options) {
  std::shared_ptr<Win32Opener> opener;
  ComPtr<ICoreWebView2Environment> environment;
  if (options.opener) {
    opener = std::dynamic_pointer_cast<Win32Opener>(options.opener);
    if (!opener || !opener->open) return framework_error(kRequestClosed);
    // The new webview must come from the opener's environment.
    environment = opener->environment;
  } else {
    auto made = this->environment();
    if (!made) return std::unexpected(made.error());
    environment = *made;
  }

  auto entry = std::make_unique<Win32WindowEntry>();
  entry->backend = this;
  entry->id = id;
  entry->url = options.url;
  entry->min_inner_size = options.min_inner_size;
  entry->navigation = std::move(options.navigation_handler);
  entry->new_window = std::move(options.new_window_handler);
  auto window = create_top_level_window(*entry, options, icon_);
  if (!window) return std::unexpected(window.error());
  if (opener) {
    opener->open = false;
    entry->opener = opener;
  }
  Win32WindowEntry& added = *windows_.emplace(id, std::move(entry)).first->second;
  ShowWindow(added.window, SW_SHOW);
  UpdateWindow(added.window);
  create_controller(added, environment.get());
  return {};
}

void Win32Backend::create_controller(Win32WindowEntry& entry, ICoreWebView2Environment* environment) {
  const std::uint64_t id = entry.id;
  auto handler = com_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                              ICoreWebView2Controller*>([this, id](HRESULT result, ICoreWebView2Controller* made) {
    if (SUCCEEDED(result) && made != nullptr) {
      attach_webview(id, made);
    } else if (Win32WindowEntry* waiting = find(id); waiting != nullptr && waiting->opener) {
      std::exchange(waiting->opener, nullptr)->finish(nullptr);
    }
    return S_OK;
  });
  const HRESULT started = environment->CreateCoreWebView2Controller(entry.window, handler.get());
  if (FAILED(started) && entry.opener) std::exchange(entry.opener, nullptr)->finish(nullptr);
}

// The controller of a window that closed meanwhile is closed at once. The
// handlers are in place before the first navigation starts.
void Win32Backend::attach_webview(std::uint64_t id, ICoreWebView2Controller* controller) {
  Win32WindowEntry* entry = find(id);
  if (entry == nullptr) {
    controller->Close();
    return;
  }
  entry->controller = ComPtr<ICoreWebView2Controller>::borrow(controller);
  if (FAILED(controller->get_CoreWebView2(entry->webview.put())) || !entry->webview) {
    if (entry->opener) std::exchange(entry->opener, nullptr)->finish(nullptr);
    return;
  }
  fit_webview_to_client(*entry);
  controller->put_IsVisible(TRUE);
  connect_webview_events(*this, id, entry->webview.get());
  if (entry->opener) {
    // The adopted webview loads what the page asked for itself.
    std::exchange(entry->opener, nullptr)->finish(entry->webview.get());
  } else {
    entry->webview->Navigate(os::widen(entry->url).c_str());
  }
  if (std::exchange(entry->focus_pending, false)) {
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void Win32Backend::request(std::uint64_t id, WindowRequest request) {
  Win32WindowEntry* entry = find(id);
  if (entry == nullptr) return;
  switch (request) {
    case WindowRequest::Unminimize:
      if (IsIconic(entry->window)) ShowWindow(entry->window, SW_RESTORE);
      break;
    case WindowRequest::Show: ShowWindow(entry->window, SW_SHOW); break;
    case WindowRequest::SetFocus:
      SetForegroundWindow(entry->window);
      if (entry->controller) {
        entry->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      } else {
        entry->focus_pending = true;
      }
      break;
  }
}

void Win32Backend::set_title(std::uint64_t id, const std::string& title) {
  if (Win32WindowEntry* entry = find(id)) SetWindowTextW(entry->window, os::widen(title).c_str());
}

void Win32Backend::destroy_all_windows() {
  std::vector<HWND> windows;
  for (auto& [id, entry] : windows_) windows.push_back(entry->window);
  for (HWND window : windows) DestroyWindow(window);
}

}  // namespace vemtra::framework::detail
