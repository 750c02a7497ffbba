// Windows: a named mutex in the session's Local namespace elects the owner,
// which then serves a named pipe whose name carries the session id. The
// default security of both lets only their creator's user use them, and
// FILE_FLAG_FIRST_PIPE_INSTANCE refuses a pipe name somebody else made first.
#include "os/instance_channel.hpp"

#include <windows.h>

#include <atomic>
#include <string>

#include "os/system_error.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::os {
namespace {

constexpr DWORD kPipeBufferSize = 4096;
constexpr DWORD kBusyWaitMilliseconds = 5000;
constexpr int kBusyAttempts = 3;
// How long a client waits for an owner that holds the mutex but has not
// made its pipe yet.
constexpr int kStartingOwnerAttempts = 100;
constexpr DWORD kStartingOwnerPause = 50;

std::wstring pipe_name(std::string_view name) {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\vemtra-instance-" + std::to_wstring(session) + L"-" + widen(name);
}

std::wstring mutex_name(std::string_view name) { return L"Local\\vemtra-instance-" + widen(name); }

bool owner_exists(std::string_view name) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name(name).c_str());
  if (mutex == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(mutex);
  return true;
}

HANDLE create_instance(const std::wstring& name, bool first) {
  const DWORD open_mode = PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(name.c_str(), open_mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                          PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES, kPipeBufferSize,
                          kPipeBufferSize, 0, nullptr);
}

}  // namespace

struct InstanceListener::Impl {
  File mutex;  // held for the owner's whole life
  std::wstring name;
  File waiting;  // the instance that the next client connects to
  std::atomic<bool> interrupted{false};
};

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceListener::~InstanceListener() = default;
InstanceListener::InstanceListener(InstanceListener&&) noexcept = default;
InstanceListener& InstanceListener::operator=(InstanceListener&&) noexcept = default;

IoResult<std::optional<File>> InstanceListener::accept() {
  for (;;) {
    if (impl_->interrupted) return std::optional<File>();
    HANDLE pipe = reinterpret_cast<HANDLE>(impl_->waiting.native_handle());
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
      return std::unexpected(last_error());
    }
    // The next instance exists before this one is handed out, so the name
    // never disappears while its owner lives.
    HANDLE next = create_instance(impl_->name, false);
    if (next == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    File connected = std::move(impl_->waiting);
    impl_->waiting = File(reinterpret_cast<NativeHandle>(next));
    if (impl_->interrupted) return std::optional<File>();
    return std::optional<File>(std::move(connected));
  }
}

void InstanceListener::interrupt() {
  impl_->interrupted = true;
  // A blocking ConnectNamedPipe returns once somebody connects: be that one.
  HANDLE self = CreateFileW(impl_->name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
}

IoResult<std::optional<InstanceListener>> claim_instance_channel(std::string_view name) {
  auto impl = std::make_unique<InstanceListener::Impl>();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name(name).c_str());
  if (mutex == nullptr) {
    if (GetLastError() == ERROR_ACCESS_DENIED) return std::optional<InstanceListener>();
    return std::unexpected(last_error());
  }
  impl->mutex = File(reinterpret_cast<NativeHandle>(mutex));
  if (GetLastError() == ERROR_ALREADY_EXISTS) return std::optional<InstanceListener>();
  impl->name = pipe_name(name);
  HANDLE pipe = create_instance(impl->name, true);
  if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  impl->waiting = File(reinterpret_cast<NativeHandle>(pipe));
  return std::optional<InstanceListener>(InstanceListener(std::move(impl)));
}

IoResult<File> connect_instance_channel(std::string_view name) {
  const std::wstring full = pipe_name(name);
  for (int attempt = 0, starting = 0;; ++attempt) {
    HANDLE pipe = CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return File(reinterpret_cast<NativeHandle>(pipe));
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      if (++starting < kStartingOwnerAttempts && owner_exists(name)) {
        Sleep(kStartingOwnerPause);
        continue;
      }
      return io_error(IoErrorKind::NotFound, "No process holds the single-instance channel.");
    }
    if (error != ERROR_PIPE_BUSY || attempt + 1 == kBusyAttempts) {
      return std::unexpected(error_from_code(static_cast<long>(error)));
    }
    WaitNamedPipeW(full.c_str(), kBusyWaitMilliseconds);
  }
}

}  // namespace vemtra::os
