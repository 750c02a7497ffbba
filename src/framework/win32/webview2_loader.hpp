// WebView2Loader.dll, loaded at run time from the executable's folder (the
// installation ships it there; the tests put a fake one of their own there).
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <string>

#include "framework/error.hpp"

namespace vemtra::framework::detail {

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

class WebView2Loader {
 public:
  static FrameworkResult<WebView2Loader> load();
  WebView2Loader(WebView2Loader&& other) noexcept;
  WebView2Loader& operator=(WebView2Loader&&) = delete;
  WebView2Loader(const WebView2Loader&) = delete;
  WebView2Loader& operator=(const WebView2Loader&) = delete;
  ~WebView2Loader();

  CreateEnvironmentFunction create_environment() const { return create_environment_; }

 private:
  WebView2Loader(HMODULE module, CreateEnvironmentFunction create) : module_(module), create_environment_(create) {}
  HMODULE module_;
  CreateEnvironmentFunction create_environment_;
};

// The sentence for a failed environment creation: the missing runtime
// named as such, any other failure with the system's text.
FrameworkError environment_error(HRESULT result);
// The sentence for a window's webview that could not be made, with the
// reason the runtime gave; `data_folder` is the webview's data folder.
FrameworkError webview_error(HRESULT result, const std::string& data_folder);
// The sentence for a failed call on a view already made, with the system's
// text alone: the causes webview_error tells are what its creation's
// results mean, not what such a call's mean.
FrameworkError view_call_error(HRESULT result);
// The sentence for a runtime that did not answer within `waited`.
FrameworkError runtime_silent_error(std::chrono::milliseconds waited);
// The sentence for a UI thread that WebView2 cannot run on.
FrameworkError apartment_error(HRESULT result);

}  // namespace vemtra::framework::detail
