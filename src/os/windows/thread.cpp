// Windows: CreateThread with the stack size as the reservation, waited for
// at once. SetThreadDescription is looked up, since older systems lack it.
#include "os/thread.hpp"

#include <windows.h>

#include <string>

#include "os/system_error.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::os {
namespace {

struct ThreadStart {
  std::wstring name;
  std::function<void()> body;
};

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

void name_current_thread(const std::wstring& name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  // Through the generic function type, which the compiler accepts for any
  // function pointer cast; the export is older Windows' missing piece.
  auto set_description = reinterpret_cast<SetThreadDescriptionFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description != nullptr) (void)set_description(GetCurrentThread(), name.c_str());
}

DWORD WINAPI run_thread(LPVOID data) {
  auto* start = static_cast<ThreadStart*>(data);
  name_current_thread(start->name);
  start->body();
  return 0;
}

}  // namespace

IoResult<void> run_on_sized_thread(std::string_view name, std::size_t stack_size, std::function<void()> body) {
  ThreadStart start{widen(name), std::move(body)};
  HANDLE thread = CreateThread(nullptr, stack_size, run_thread, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return std::unexpected(last_error());
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace vemtra::os
