// Win32: the UI thread's message loop, woken for the framework's own jobs by
// an event that it waits for beside its messages. An event is never lost in
// a modal loop (a dialog's loop drops thread messages) and needs no window.
#include "framework/win32/win32_backend.hpp"

#include <chrono>
#include <vector>

#include "os/system_error.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::framework::detail {
namespace {

constexpr const char* kRequestClosed = "The page's request for a new window is no longer open.";

// Runs the UI thread's messages until `done` or the deadline, whichever
// comes first; true when `done`. WebView2 completes its calls through these
// messages. A quit message is dropped, as the event loop drops it.
template <typename Done>
bool pump_messages_until(Done done, std::chrono::steady_clock::time_point deadline) {
  while (!done()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// DevTools would open a window of the webview's own; only the page's own
// requests may open one.
HRESULT disable_dev_tools(ICoreWebView2& webview) {
  ComPtr<ICoreWebView2Settings> settings;
  const HRESULT got = webview.get_Settings(settings.put());
  if (FAILED(got)) return got;
  if (!settings) return E_POINTER;
  return settings->put_AreDevToolsEnabled(FALSE);
}

}  // namespace

FrameworkResult<std::unique_ptr<Backend>> make_backend(BackendEvents& events, BackendSettings settings) {
  // Sizes are given in logical units and scaled per monitor by the backend.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // WebView2 needs a single-threaded apartment on its UI thread. A thread
  // already in another one fails every window's build with that reason.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HANDLE wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (wake_event == nullptr) {
    return framework_error("The application's event loop could not be created: " + os::last_error().text());
  }
  return std::unique_ptr<Backend>(new Win32Backend(events, std::move(settings), wake_event, apartment));
}

bool Win32Opener::finish(ICoreWebView2* new_window) {
  if (!deferral) return false;
  const bool adopted = new_window != nullptr && SUCCEEDED(args->put_NewWindow(new_window));
  // Without Handled, a request that got no window would open the webview's
  // own popup.
  args->put_Handled(TRUE);
  deferral->Complete();
  deferral.reset();
  args.reset();
  return adopted;
}

Win32Backend::Win32Backend(BackendEvents& events, BackendSettings settings, HANDLE wake_event, HRESULT apartment)
    : events_(events), settings_(std::move(settings)), wake_event_(wake_event), apartment_(apartment) {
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
  events_.window_destroyed(id);
}

void Win32Backend::on_webview_overdue(std::uint64_t id) {
  Win32WindowEntry* entry = find(id);
  if (entry == nullptr) return;
  KillTimer(entry->window, kWebviewOverdueTimer);
  if (entry->controller) return;
  if (entry->opener) std::exchange(entry->opener, nullptr)->finish(nullptr);
  DestroyWindow(entry->window);
}

void Win32Backend::on_session_query() { session_ending_ = true; }

// A window whose webview is still to come goes with the session, as if the
// user had closed it: a build that waits for it ends as a close.
void Win32Backend::on_session_end(std::uint64_t id, bool ending) {
  session_ending_ = ending;
  if (!ending) return;
  Win32WindowEntry* entry = find(id);
  if (entry != nullptr && !entry->controller && !entry->destroying) DestroyWindow(entry->window);
}

// A window whose build failed: the core never counted it, so its end is not
// reported.
void Win32Backend::discard_window(std::uint64_t id) {
  auto found = windows_.find(id);
  if (found == windows_.end()) return;
  std::unique_ptr<Win32WindowEntry> entry = std::move(found->second);
  windows_.erase(found);
  DestroyWindow(entry->window);
}

// The environment is made once, for the first window, and waited for: a
// machine without the runtime must fail that window's build, not leave an
// empty window behind.
FrameworkResult<ComPtr<ICoreWebView2Environment>> Win32Backend::environment() {
  if (environment_) return environment_;
  if (FAILED(apartment_)) return std::unexpected(apartment_error(apartment_));
  if (!loader_) {
    auto loaded = WebView2Loader::load();
    if (!loaded) return std::unexpected(loaded.error());
    loader_.emplace(std::move(*loaded));
  }
  // WebView2 makes its own profile folder inside the one it is given.
  auto folder = settings_.local_data_dir();
  if (!folder) return std::unexpected(folder.error());
  data_folder_ = os::narrow(folder->wstring());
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
  const auto deadline = std::chrono::steady_clock::now() + settings_.webview_start_timeout;
  const HRESULT started = loader_->create_environment()(nullptr, data_folder.c_str(), nullptr, handler.get());
  if (FAILED(started)) return std::unexpected(environment_error(started));
  if (!pump_messages_until([&] { return outcome->done; }, deadline)) {
    return std::unexpected(runtime_silent_error(settings_.webview_start_timeout));
  }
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
  return create_webview(added, environment.get());
}

// A main window waits for its webview, so that a webview that cannot be
// made fails the build. A window that answers a page's request cannot wait:
// its build runs inside the webview's NewWindowRequested handler, where a
// nested message loop is not allowed; the request's deferral keeps the page
// waiting instead, and a failure later, or no webview within the same bound,
// refuses it and takes the window away.
FrameworkResult<void> Win32Backend::create_webview(Win32WindowEntry& entry, ICoreWebView2Environment* environment) {
  const std::uint64_t id = entry.id;
  auto wait = entry.opener ? nullptr : std::make_shared<WebviewWait>();
  const auto deadline = std::chrono::steady_clock::now() + settings_.webview_start_timeout;
  const HRESULT started = request_controller(entry, environment, wait);
  FrameworkResult<void> outcome;
  if (FAILED(started)) {
    outcome = std::unexpected(webview_error(started, data_folder_));
  } else if (!wait) {
    SetTimer(entry.window, kWebviewOverdueTimer, static_cast<UINT>(settings_.webview_start_timeout.count()), nullptr);
  } else {
    outcome = wait_for_webview(id, *wait, deadline);
  }
  if (!outcome) {
    if (Win32WindowEntry* failed = find(id); failed != nullptr && failed->opener) {
      std::exchange(failed->opener, nullptr)->finish(nullptr);
    }
    discard_window(id);
  }
  return outcome;
}

// The window's own end ends the wait at once, however the runtime answers
// (E_ABORT from inside DestroyWindow, or nothing at all): the window was
// closed, nothing failed. While the session may be ending, an answer waits
// for the session's verdict: the runtime's processes end with the session,
// and their failure is no failure of the runtime.
FrameworkResult<void> Win32Backend::wait_for_webview(std::uint64_t id, WebviewWait& wait,
                                                     std::chrono::steady_clock::time_point deadline) {
  const auto window_gone = [this, id] { return find(id) == nullptr; };
  pump_messages_until([&] { return window_gone() || (wait.done && !session_ending_); }, deadline);
  if (window_gone()) return std::unexpected(FrameworkError::window_closed());
  if (!wait.done) return std::unexpected(runtime_silent_error(settings_.webview_start_timeout));
  return std::move(wait.outcome);
}

HRESULT Win32Backend::request_controller(const Win32WindowEntry& entry, ICoreWebView2Environment* environment,
                                         std::shared_ptr<WebviewWait> wait) {
  const std::uint64_t id = entry.id;
  auto handler = com_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                              ICoreWebView2Controller*>(
      [this, id, wait = std::move(wait)](HRESULT result, ICoreWebView2Controller* made) {
        on_controller_created(id, result, made, wait.get());
        return S_OK;
      });
  return environment->CreateCoreWebView2Controller(entry.window, handler.get());
}

// A window that is gone or going meanwhile (closed, or its build gave up
// waiting) gets no webview; one that is going is not destroyed again. The
// one a build waits for is told the outcome; any other that failed has
// refused its request and goes.
void Win32Backend::on_controller_created(std::uint64_t id, HRESULT result, ICoreWebView2Controller* made,
                                         WebviewWait* wait) {
  Win32WindowEntry* entry = find(id);
  if (entry == nullptr || entry->destroying) {
    if (made != nullptr) made->Close();
    if (entry != nullptr && entry->opener) std::exchange(entry->opener, nullptr)->finish(nullptr);
    return;
  }
  auto attached = attach_webview(*entry, result, made);
  if (wait != nullptr) {
    wait->outcome = std::move(attached);
    wait->done = true;
  } else if (!attached) {
    DestroyWindow(entry->window);
  }
}

// The settings and the handlers are in place before the first navigation,
// and before the webview is handed to the page's request.
FrameworkResult<void> Win32Backend::attach_webview(Win32WindowEntry& entry, HRESULT result,
                                                   ICoreWebView2Controller* made) {
  const auto failed = [&entry](FrameworkError error) {
    if (entry.opener) std::exchange(entry.opener, nullptr)->finish(nullptr);
    return std::unexpected(std::move(error));
  };
  if (FAILED(result) || made == nullptr) {
    return failed(webview_error(FAILED(result) ? result : E_POINTER, data_folder_));
  }
  entry.controller = ComPtr<ICoreWebView2Controller>::borrow(made);
  if (const HRESULT got = made->get_CoreWebView2(entry.webview.put()); FAILED(got) || !entry.webview) {
    return failed(view_call_error(FAILED(got) ? got : E_POINTER));
  }
  if (const HRESULT disabled = disable_dev_tools(*entry.webview.get()); FAILED(disabled)) {
    return failed(view_call_error(disabled));
  }
  fit_webview_to_client(entry);
  made->put_IsVisible(TRUE);
  if (const HRESULT connected = connect_webview_events(*this, entry.id, entry.webview.get()); FAILED(connected)) {
    return failed(view_call_error(connected));
  }
  if (entry.opener) {
    // The adopted webview loads what the page asked for itself.
    if (!std::exchange(entry.opener, nullptr)->finish(entry.webview.get())) return failed(view_call_error(E_FAIL));
  } else if (const HRESULT navigated = entry.webview->Navigate(os::widen(entry.url).c_str()); FAILED(navigated)) {
    return failed(view_call_error(navigated));
  }
  // A window shown before its webview existed may hold the focus already.
  if (std::exchange(entry.focus_pending, false) || GetFocus() == entry.window) {
    made->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  return {};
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
