// Finds the loader beside the executable only: the DLL search path would
// also take one from the working folder or PATH.
#include "framework/win32/webview2_loader.hpp"

#include <string>
#include <utility>

#include "os/system_error.hpp"

namespace vemtra::framework::detail {
namespace {

// Used both when the DLL cannot be loaded and when it lacks the environment export.
constexpr const char* kLoaderMissing =
    "WebView2Loader.dll could not be loaded from the installation folder, so no window can show the app's "
    "pages. Reinstall the app.";
constexpr const char* kRuntimeMissing =
    "The Microsoft Edge WebView2 Runtime was not found on this computer, so no window can show the app's pages. "
    "Install the Microsoft Edge WebView2 Runtime and start the app again.";

// The shared tail that other sentences splice in after their cause.
constexpr const char* kNoWindow = ", so no window can show the app's pages.";

// The system's text for an HRESULT, with its code.
std::string system_text(HRESULT result) {
  // A Win32-facility HRESULT is unwrapped to its Win32 code so the system text matches it. For
  // example, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) gives 5. Any other HRESULT is passed whole.
  const long code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<long>(result);
  return os::error_from_code(code).text();
}

// GetModuleFileNameW returns the full buffer size when it truncates. The buffer therefore doubles
// (260, 520, …) until the returned length is smaller than the buffer.
std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The trailing separator is kept so that a file name can be appended directly. Without any
  // separator, npos + 1 is 0 and the result is empty.
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace

FrameworkResult<WebView2Loader> WebView2Loader::load() {
  const std::wstring path = executable_folder() + L"WebView2Loader.dll";
  // Because the path is absolute, this flag makes the loader's own dependencies resolve from its
  // folder too.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return framework_error(kLoaderMissing);
  auto create = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  // The module is freed here because no WebView2Loader will own it.
  if (create == nullptr) {
    FreeLibrary(module);
    return framework_error(kLoaderMissing);
  }
  // From here the loader owns the module and its destructor frees it.
  return WebView2Loader(module, create);
}

// The source is left with a null module, so only one destructor calls FreeLibrary.
WebView2Loader::WebView2Loader(WebView2Loader&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)), create_environment_(other.create_environment_) {}

WebView2Loader::~WebView2Loader() {
  if (module_ != nullptr) FreeLibrary(module_);
}

FrameworkError environment_error(HRESULT result) {
  // Either not-found code is taken to mean the runtime is not installed.
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
    return FrameworkError(kRuntimeMissing);
  }
  return FrameworkError("The WebView2 environment for the app's windows could not be created: " +
                        system_text(result));
}

// The two failures the runtime documents a cause for are told as such.
FrameworkError webview_error(HRESULT result, const std::string& data_folder) {
  // E_UNEXPECTED from creation is reported as the runtime being refused the data folder.
  if (result == E_UNEXPECTED) {
    return FrameworkError("The Microsoft Edge WebView2 Runtime may not use the app's local data folder (" +
                          data_folder + ")" + kNoWindow +
                          " Check that this folder belongs to you and can be written to, then start the app again.");
  }
  if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
    return FrameworkError("Another program uses the app's local data folder (" + data_folder +
                          ") for WebView2 with other settings" + kNoWindow + " Close it and start the app again.");
  }
  return view_call_error(result);
}

FrameworkError view_call_error(HRESULT result) {
  return FrameworkError("The Microsoft Edge WebView2 Runtime could not make the view of the app's window: " +
                        system_text(result));
}

// Rounded up to whole seconds: 1500 ms reads "2 seconds", 500 ms reads "1 seconds".
FrameworkError runtime_silent_error(std::chrono::milliseconds waited) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(waited).count();
  return FrameworkError("The Microsoft Edge WebView2 Runtime did not answer within " + std::to_string(seconds) +
                        " seconds" + kNoWindow +
                        " Restart the computer and start the app again. If this continues, repair or reinstall the "
                        "Microsoft Edge WebView2 Runtime (Settings, Apps).");
}

// std::string is needed because a literal plus a const char* cannot be added with +.
FrameworkError apartment_error(HRESULT result) {
  return FrameworkError("The app's window thread could not be prepared for the Microsoft Edge WebView2 Runtime" +
                        std::string(kNoWindow) + " " + system_text(result));
}

}  // namespace vemtra::framework::detail
