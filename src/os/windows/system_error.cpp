// Windows: Win32 and Winsock error codes and their FormatMessageW texts.
#include "os/system_error.hpp"

#include <windows.h>
#include <winsock2.h>

#include "os/windows/wide.hpp"

namespace vemtra::os {

// Both Win32 and Winsock codes are mapped here; any code not listed becomes Other.
IoErrorKind kind_of_code(long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return IoErrorKind::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return IoErrorKind::AlreadyExists;
    case WSAEADDRINUSE: return IoErrorKind::AddrInUse;
    case WSAETIMEDOUT:
    case ERROR_TIMEOUT: return IoErrorKind::TimedOut;
    case ERROR_ACCESS_DENIED:
    case WSAEACCES: return IoErrorKind::PermissionDenied;
    default: return IoErrorKind::Other;
  }
}

IoError error_from_code(long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When FormatMessageW finds no text for the code, the message is "Unknown error", and the
  // numeric code is still kept in the IoError.
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring(L"Unknown error");
  if (buffer) LocalFree(buffer);
  // System messages end in a line break, so "Access is denied.\r\n" is trimmed to "Access is
  // denied.".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return IoError::from_os(kind_of_code(code), code, narrow(text));
}

// This must be called straight after the failing call, before any other call can change the
// thread's last error.
IoError last_error() { return error_from_code(static_cast<long>(GetLastError())); }

}  // namespace vemtra::os
