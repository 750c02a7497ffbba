// The webview's events: every navigation it starts (top level, each
// redirect, every frame) goes through the window's navigation handler, and a
// page's request for a window through its new-window handler. Handlers are
// copied before they run: a handler may close its own window.
#include <objbase.h>

#include <bit>

#include "framework/win32/win32_backend.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::framework::detail {
namespace {

template <typename Getter>
std::string taken_text(Getter get) {
  LPWSTR text = nullptr;
  if (FAILED(get(&text)) || text == nullptr) return {};
  std::string narrowed = os::narrow(text);
  CoTaskMemFree(text);
  return narrowed;
}

HRESULT decide_navigation(Win32Backend& backend, std::uint64_t id, ICoreWebView2NavigationStartingEventArgs* args) {
  Win32WindowEntry* entry = backend.find(id);
  if (entry == nullptr || !entry->navigation) return S_OK;
  const std::string url = taken_text([args](LPWSTR* text) { return args->get_Uri(text); });
  const NavigationHandler handler = entry->navigation;
  if (!handler(url)) args->put_Cancel(TRUE);
  return S_OK;
}

WindowFeatures requested_features(ICoreWebView2NewWindowRequestedEventArgs* args) {
  WindowFeatures features;
  ComPtr<ICoreWebView2WindowFeatures> requested;
  if (FAILED(args->get_WindowFeatures(requested.put())) || !requested) return features;
  BOOL has = FALSE;
  UINT32 first = 0;
  UINT32 second = 0;
  // The position is signed, though handed over unsigned: a window placed
  // left of or above the primary monitor has a negative one.
  if (SUCCEEDED(requested->get_HasPosition(&has)) && has && SUCCEEDED(requested->get_Left(&first)) &&
      SUCCEEDED(requested->get_Top(&second))) {
    features.position = LogicalPosition{double(std::bit_cast<INT32>(first)), double(std::bit_cast<INT32>(second))};
  }
  if (SUCCEEDED(requested->get_HasSize(&has)) && has && SUCCEEDED(requested->get_Width(&first)) &&
      SUCCEEDED(requested->get_Height(&second))) {
    features.size = LogicalSize{double(first), double(second)};
  }
  return features;
}

// A window built with the request's opener takes it over and completes it
// once its webview exists; anything else refuses it, so nothing opens.
HRESULT decide_new_window(Win32Backend& backend, std::uint64_t id, ICoreWebView2NewWindowRequestedEventArgs* args) {
  Win32WindowEntry* entry = backend.find(id);
  auto opener = std::make_shared<Win32Opener>();
  opener->args = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::borrow(args);
  opener->environment = backend.shared_environment();
  if (entry == nullptr || !entry->new_window || !opener->environment ||
      FAILED(args->GetDeferral(opener->deferral.put()))) {
    args->put_Handled(TRUE);
    return S_OK;
  }
  const std::string url = taken_text([args](LPWSTR* text) { return args->get_Uri(text); });
  const NewWindowHandler handler = entry->new_window;
  (void)handler(NewWindowRequest{url, requested_features(args), WebviewOpener(opener)});
  if (opener->open) {
    opener->open = false;
    opener->finish(nullptr);
  }
  return S_OK;
}

}  // namespace

HRESULT connect_webview_events(Win32Backend& backend, std::uint64_t id, ICoreWebView2* webview) {
  EventRegistrationToken token{};
  auto navigation = [&backend, id](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    return decide_navigation(backend, id, args);
  };
  // A guard that is not in place leaves the page unguarded: the first
  // refusal fails the view.
  HRESULT added = webview->add_NavigationStarting(
      com_callback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                   ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(navigation)
          .get(),
      &token);
  if (FAILED(added)) return added;
  added = webview->add_FrameNavigationStarting(
      com_callback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                   ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(navigation)
          .get(),
      &token);
  if (FAILED(added)) return added;
  added = webview->add_NewWindowRequested(
      com_callback<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
                   ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          [&backend, id](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return decide_new_window(backend, id, args);
          })
          .get(),
      &token);
  if (FAILED(added)) return added;
  // window.close() from the page closes the window as the user would.
  return webview->add_WindowCloseRequested(
      com_callback<ICoreWebView2WindowCloseRequestedEventHandler, IID_ICoreWebView2WindowCloseRequestedEventHandler,
                   ICoreWebView2*, IUnknown*>([&backend, id](ICoreWebView2*, IUnknown*) {
        if (Win32WindowEntry* entry = backend.find(id)) PostMessageW(entry->window, WM_CLOSE, 0, 0);
        return S_OK;
      })
          .get(),
      &token);
}

}  // namespace vemtra::framework::detail
