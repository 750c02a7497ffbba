// The top-level window that hosts a webview: geometry in logical units at
// its monitor's scale, the minimum inner size, and the webview kept the size
// of the client area.
#include <cmath>
#include <utility>

#include "framework/win32/win32_backend.hpp"
#include "os/system_error.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::framework::detail {
namespace {

// The class name that register_window_class registers and create_top_level_window creates windows
// of; the two must match.
constexpr wchar_t kWindowClass[] = L"VemtraWebviewWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;

// Null before WM_NCCREATE stores the entry and again once WM_NCDESTROY clears it.
Win32WindowEntry* entry_of(HWND window) {
  return reinterpret_cast<Win32WindowEntry*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Logical units to pixels, with USER_DEFAULT_SCREEN_DPI (96) as scale 1: at 144 dpi a logical
// width of 800 gives lround(800 * 144 / 96) = 1200.
int scaled(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI)); }

// The outer size whose client area is `inner` at the window's scale.
SIZE outer_size(HWND window, LogicalSize inner) {
  const UINT dpi = GetDpiForWindow(window);
  RECT rect{0, 0, scaled(inner.width, dpi), scaled(inner.height, dpi)};
  // Grows the client rectangle by the frame and caption of kStyle at this dpi, with no menu, so
  // the result is the whole window's size.
  AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Stores the entry that create_top_level_window passed as the creation parameter; messages that
  // arrive before this see no entry and get the default handling.
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  Win32WindowEntry* entry = entry_of(window);
  if (entry == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_GETMINMAXINFO:
      // The tracking size counts the frame, so the logical inner minimum is turned into outer
      // pixels at the current dpi on each query; without a minimum the system's default stays.
      if (entry->min_inner_size) {
        const SIZE minimum = outer_size(window, *entry->min_inner_size);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = POINT{minimum.cx, minimum.cy};
      }
      return 0;
    // Before the controller exists this does nothing.
    case WM_SIZE: fit_webview_to_client(*entry); return 0;
    // Dialogs and accessibility inside the webview need to know.
    case WM_MOVE:
      if (entry->controller) entry->controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_SETFOCUS:
      // Passes focus on into the webview so keys reach the page; before the controller exists the
      // focus stays on the frame.
      if (entry->controller) entry->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Takes the rectangle the system proposes for the new dpi; the resulting WM_SIZE refits the
      // webview.
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_TIMER:
      // Only the overdue timer belongs here; any other timer gets the default handling.
      if (wparam != kWebviewOverdueTimer) return DefWindowProcW(window, message, wparam, lparam);
      entry->backend->on_webview_overdue(entry->id);
      return 0;
    // Always yes, as the system's default answers; a build that waits
    // holds its outcome until the session's verdict.
    case WM_QUERYENDSESSION: entry->backend->on_session_query(); return TRUE;
    case WM_ENDSESSION: entry->backend->on_session_end(entry->id, wparam != FALSE); return 0;
    case WM_DESTROY:
      // Set before the webview is closed, because the runtime may call back while DestroyWindow is
      // still running.
      entry->destroying = true;
      close_webview(*entry);
      return 0;
    case WM_NCDESTROY: {
      // Cleared first so any later message finds no entry; the backend pointer is copied out
      // because the entry is freed by the next call and must not be touched after it.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      Win32Backend* backend = entry->backend;
      backend->on_window_destroyed(entry->id);  // frees the entry
      return DefWindowProcW(window, message, wparam, lparam);
    }
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

FrameworkResult<void> register_window_class() {
  // Registered once per process: the outcome is kept in a function-local static and shared by
  // every later call.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) return framework_error("The window class could not be registered: " + os::last_error().text());
  return {};
}

}  // namespace

FrameworkResult<HWND> create_top_level_window(Win32WindowEntry& entry, const WindowSpec& options, HICON icon) {
  if (auto registered = register_window_class(); !registered) return std::unexpected(registered.error());
  HWND window = CreateWindowExW(kExStyle, kWindowClass, os::widen(options.title).c_str(), kStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                GetModuleHandleW(nullptr), &entry);
  if (window == nullptr) return framework_error("The window could not be created: " + os::last_error().text());
  entry.window = window;
  if (icon != nullptr) {
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  const UINT dpi = GetDpiForWindow(window);
  // The position is placed first; outer_size then reads the dpi again, after the move, to size the
  // frame.
  if (options.position) {
    SetWindowPos(window, nullptr, scaled(options.position->x, dpi), scaled(options.position->y, dpi), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (options.inner_size) {
    const SIZE outer = outer_size(window, *options.inner_size);
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return window;
}

void fit_webview_to_client(const Win32WindowEntry& entry) {
  if (!entry.controller) return;
  RECT client{};
  GetClientRect(entry.window, &client);
  // The client rectangle starts at (0, 0), so the webview covers the whole client area.
  entry.controller->put_Bounds(client);
}

// Closed before its child windows go: closing a webview whose windows are
// gone already makes the runtime report errors and can hang the exit.
void close_webview(Win32WindowEntry& entry) {
  // The webview goes before the controller closes; exchange empties the member before Close, so a
  // call that comes back in meanwhile finds no controller and closes nothing twice.
  entry.webview.reset();
  if (entry.controller) std::exchange(entry.controller, {})->Close();
}

// Icons take their colour as BGRA rows; the mask is unused with alpha.
HICON make_window_icon(const WindowIcon& icon) {
  // Widened before multiplying so the product is computed in std::size_t.
  const std::size_t pixels = std::size_t{icon.width} * icon.height;
  // An empty icon or a buffer of the wrong length gives no icon: 16×16 needs exactly 1024 bytes.
  if (pixels == 0 || icon.rgba.size() != pixels * 4) return nullptr;
  std::vector<BYTE> bgra(icon.rgba.size());
  for (std::size_t i = 0; i < pixels; ++i) {
    // Red and blue change places: RGBA byte 0 (red) becomes BGRA byte 2.
    bgra[i * 4 + 0] = icon.rgba[i * 4 + 2];
    bgra[i * 4 + 1] = icon.rgba[i * 4 + 1];
    bgra[i * 4 + 2] = icon.rgba[i * 4 + 0];
    bgra[i * 4 + 3] = icon.rgba[i * 4 + 3];
  }
  // One bit per pixel, each row padded to 16 bits: a width of 20 gives (20 + 15) / 16 * 2 = 4
  // bytes per row.
  const std::vector<BYTE> mask((icon.width + 15) / 16 * 2 * icon.height, 0);
  return CreateIcon(GetModuleHandleW(nullptr), static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 32,
                    mask.data(), bgra.data());
}

}  // namespace vemtra::framework::detail
