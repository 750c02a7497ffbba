// Windows: a named mutex in the session's Local namespace elects the owner,
// which then serves a named pipe. Pipe names are machine-wide and another
// user may make any name that can be worked out first, so the pipe's name is
// random, fresh for each owner, and published only in the session's Local
// namespace (see instance_rendezvous.hpp). The mutex, the pipe and the
// mapping get a descriptor that lets only this user and SYSTEM open them
// (the default one would let everybody read the pipe), and a random name
// that somebody else made first is given up for a new one. The client opens
// the pipe for identification only and checks the holder's user before it
// sends anything; the holder checks each client's and drops a foreign one
// unread. Both ends use overlapped I/O: every wait is bounded or ends with
// the listener's interrupt event, and a stopped operation is cancelled.
#include "os/instance_channel.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "os/file.hpp"
#include "os/system_error.hpp"
#include "os/windows/instance_access.hpp"
#include "os/windows/instance_rendezvous.hpp"

namespace vemtra::os {
namespace {

constexpr DWORD kPipeBufferSize = 4096;
constexpr DWORD kBusyWaitMilliseconds = 5000;
constexpr int kBusyAttempts = 3;
// How long a client waits for an owner that holds the mutex but has not
// made or published its pipe yet.
constexpr int kStartingOwnerAttempts = 100;
constexpr DWORD kStartingOwnerPause = 50;
constexpr DWORD kTransferLimitMilliseconds =
    static_cast<DWORD>(std::chrono::milliseconds(kInstanceTransferLimit).count());
constexpr DWORD kMaxChunk = 0x40000000;
// How many random pipe names the owner tries before it gives up.
constexpr int kPipeNameAttempts = 4;

HANDLE as_handle(const File& file) { return reinterpret_cast<HANDLE>(file.native_handle()); }
File own(HANDLE h) { return File(reinterpret_cast<NativeHandle>(h)); }

bool owner_exists(const std::wstring& mutex_name) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name.c_str());
  if (mutex == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(mutex);
  return true;
}

HANDLE create_instance(const std::wstring& name, SECURITY_ATTRIBUTES& attributes, bool first) {
  const DWORD open_mode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(name.c_str(), open_mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                          PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES, kPipeBufferSize,
                          kPipeBufferSize, 0, &attributes);
}

IoResult<File> new_event() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return std::unexpected(last_error());
  return own(event);
}

bool is_set(const File& event) { return WaitForSingleObject(as_handle(event), 0) == WAIT_OBJECT_0; }

// How an overlapped operation ended.
struct Outcome {
  bool done = false;   // it completed; `bytes` and `error` tell how
  bool interrupted = false;
  DWORD bytes = 0;
  DWORD error = 0;
};

// Waits for an operation that `started` began on `pipe` with `ov`, at most
// `limit`, and cancels it when the interrupt event comes first. One that
// completes at once still counts, such as the answer to a launch taken just
// before the exit. Returns only once the system is done with `ov`.
Outcome finish(HANDLE pipe, OVERLAPPED& ov, BOOL started, const File* interrupt, DWORD limit) {
  Outcome outcome;
  if (!started) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      outcome.done = true;
      outcome.error = error;
      return outcome;
    }
  }
  const HANDLE waits[2] = {ov.hEvent, interrupt ? as_handle(*interrupt) : nullptr};
  const DWORD woke = WaitForMultipleObjects(interrupt ? 2 : 1, waits, FALSE, limit);
  if (woke != WAIT_OBJECT_0) CancelIoEx(pipe, &ov);
  if (GetOverlappedResult(pipe, &ov, &outcome.bytes, TRUE)) {
    outcome.done = true;
    return outcome;
  }
  outcome.error = GetLastError();
  outcome.done = outcome.error != ERROR_OPERATION_ABORTED;
  outcome.interrupted = woke == WAIT_OBJECT_0 + 1;
  return outcome;
}

IoError stopped(bool interrupted) {
  if (interrupted) return IoError(IoErrorKind::Other, "The single-instance transfer was interrupted.");
  return IoError(IoErrorKind::TimedOut, "The other instance did not answer in time.");
}

}  // namespace

bool peer_is_this_user(NativeHandle connection, InstancePeer peer) {
  const HANDLE pipe = reinterpret_cast<HANDLE>(connection);
  ULONG pid = 0;
  const BOOL known = peer == InstancePeer::Holder ? GetNamedPipeServerProcessId(pipe, &pid)
                                                  : GetNamedPipeClientProcessId(pipe, &pid);
  if (!known) return false;
  auto theirs = windows::user_of_process(pid);
  auto ours = windows::this_user();
  return theirs && ours && EqualSid(theirs->sid(), ours->sid());
}

struct InstanceStream::Impl {
  File pipe;
  File event;  // the overlapped operations' own
  std::shared_ptr<const File> interrupt;  // the listener's; none on the connecting side
};

InstanceStream::InstanceStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceStream::~InstanceStream() = default;
InstanceStream::InstanceStream(InstanceStream&&) noexcept = default;
InstanceStream& InstanceStream::operator=(InstanceStream&&) noexcept = default;

IoResult<std::size_t> InstanceStream::read_some(std::span<std::byte> out) {
  const HANDLE pipe = as_handle(impl_->pipe);
  OVERLAPPED ov{};
  ov.hEvent = as_handle(impl_->event);
  const DWORD chunk = out.size() > kMaxChunk ? kMaxChunk : static_cast<DWORD>(out.size());
  const BOOL started = ReadFile(pipe, out.data(), chunk, nullptr, &ov);
  const Outcome outcome = finish(pipe, ov, started, impl_->interrupt.get(), kTransferLimitMilliseconds);
  if (!outcome.done) return std::unexpected(stopped(outcome.interrupted));
  // The other end was closed: that is the end of the stream.
  if (outcome.error == ERROR_BROKEN_PIPE || outcome.error == ERROR_PIPE_NOT_CONNECTED) return 0;
  if (outcome.error != 0) return std::unexpected(error_from_code(static_cast<long>(outcome.error)));
  return static_cast<std::size_t>(outcome.bytes);
}

IoResult<void> InstanceStream::write_all(std::span<const std::byte> bytes) {
  const HANDLE pipe = as_handle(impl_->pipe);
  while (!bytes.empty()) {
    OVERLAPPED ov{};
    ov.hEvent = as_handle(impl_->event);
    const DWORD chunk = bytes.size() > kMaxChunk ? kMaxChunk : static_cast<DWORD>(bytes.size());
    const BOOL started = WriteFile(pipe, bytes.data(), chunk, nullptr, &ov);
    const Outcome outcome = finish(pipe, ov, started, impl_->interrupt.get(), kTransferLimitMilliseconds);
    if (!outcome.done) return std::unexpected(stopped(outcome.interrupted));
    if (outcome.error != 0) return std::unexpected(error_from_code(static_cast<long>(outcome.error)));
    if (outcome.bytes == 0) return io_error(IoErrorKind::Other, "The other instance took no byte.");
    bytes = bytes.subspan(outcome.bytes);
  }
  return {};
}

struct InstanceListener::Impl {
  File mutex;  // held for the owner's whole life
  std::wstring name;
  std::optional<windows::PublishedPipeName> published;
  std::unique_ptr<windows::OwnDescriptor> pipe_descriptor;  // each new instance's
  InstancePeerCheck check;
  File waiting;  // the instance that the next client connects to
  File connect_event;
  std::shared_ptr<const File> interrupt;  // manual reset, shared with the streams handed out
};

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceListener::~InstanceListener() = default;
InstanceListener::InstanceListener(InstanceListener&&) noexcept = default;
InstanceListener& InstanceListener::operator=(InstanceListener&&) noexcept = default;

IoResult<std::optional<InstanceStream>> InstanceListener::accept() {
  for (;;) {
    if (is_set(*impl_->interrupt)) return std::optional<InstanceStream>();
    const HANDLE pipe = as_handle(impl_->waiting);
    OVERLAPPED ov{};
    ov.hEvent = as_handle(impl_->connect_event);
    const BOOL started = ConnectNamedPipe(pipe, &ov);
    const Outcome outcome = finish(pipe, ov, started, impl_->interrupt.get(), INFINITE);
    if (!outcome.done || is_set(*impl_->interrupt)) return std::optional<InstanceStream>();
    if (outcome.error == ERROR_NO_DATA) {
      // A client left before we looked. Its bytes could still be read, but it
      // can take no answer and its process id may name another process by
      // now: drop it unread and free the instance for the next one.
      DisconnectNamedPipe(pipe);
      continue;
    }
    if (outcome.error != 0 && outcome.error != ERROR_PIPE_CONNECTED) {
      return std::unexpected(error_from_code(static_cast<long>(outcome.error)));
    }
    if (!impl_->check(reinterpret_cast<NativeHandle>(pipe), InstancePeer::Client)) {
      DisconnectNamedPipe(pipe);
      continue;
    }
    auto event = new_event();
    if (!event) return std::unexpected(event.error());
    // The next instance exists before this one is handed out, so the name
    // never disappears while its owner lives.
    HANDLE next = create_instance(impl_->name, impl_->pipe_descriptor->attributes, false);
    if (next == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    auto stream = std::make_unique<InstanceStream::Impl>();
    stream->pipe = std::move(impl_->waiting);
    stream->event = std::move(*event);
    stream->interrupt = impl_->interrupt;
    impl_->waiting = own(next);
    return std::optional<InstanceStream>(InstanceStream(std::move(stream)));
  }
}

void InstanceListener::interrupt() { SetEvent(as_handle(*impl_->interrupt)); }

namespace {

// The first instance of a pipe under a random name; a name that somebody
// else made first (the system refuses the first instance) makes way for a
// new one.
IoResult<std::pair<std::wstring, File>> create_first_instance(SECURITY_ATTRIBUTES& attributes) {
  for (int attempt = 1;; ++attempt) {
    auto name = windows::random_instance_pipe_name();
    if (!name) return std::unexpected(name.error());
    HANDLE pipe = create_instance(*name, attributes, true);
    if (pipe != INVALID_HANDLE_VALUE) return std::pair(std::move(*name), own(pipe));
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY) || attempt == kPipeNameAttempts) {
      return std::unexpected(error_from_code(static_cast<long>(error)));
    }
  }
}

}  // namespace

IoResult<std::optional<InstanceListener>> claim_instance_channel(std::string_view name, InstancePeerCheck check) {
  auto mutex_name = windows::instance_mutex_name(name);
  if (!mutex_name) return std::unexpected(mutex_name.error());
  auto mutex_descriptor = windows::descriptor_for_this_user(windows::kMutexRights);
  if (!mutex_descriptor) return std::unexpected(mutex_descriptor.error());
  auto pipe_descriptor = windows::descriptor_for_this_user(windows::kPipeRights);
  if (!pipe_descriptor) return std::unexpected(pipe_descriptor.error());
  auto impl = std::make_unique<InstanceListener::Impl>();
  HANDLE mutex = CreateMutexW(&(*mutex_descriptor)->attributes, FALSE, mutex_name->c_str());
  if (mutex == nullptr) {
    if (GetLastError() == ERROR_ACCESS_DENIED) return std::optional<InstanceListener>();
    return std::unexpected(last_error());
  }
  impl->mutex = own(mutex);
  if (GetLastError() == ERROR_ALREADY_EXISTS) return std::optional<InstanceListener>();
  auto connect_event = new_event();
  if (!connect_event) return std::unexpected(connect_event.error());
  auto interrupt = new_event();
  if (!interrupt) return std::unexpected(interrupt.error());
  impl->connect_event = std::move(*connect_event);
  impl->interrupt = std::make_shared<const File>(std::move(*interrupt));
  impl->pipe_descriptor = std::move(*pipe_descriptor);
  impl->check = std::move(check);
  auto first = create_first_instance(impl->pipe_descriptor->attributes);
  if (!first) return std::unexpected(first.error());
  impl->name = std::move(first->first);
  impl->waiting = std::move(first->second);
  auto published = windows::PublishedPipeName::publish(name, impl->name);
  if (!published) return std::unexpected(published.error());
  impl->published.emplace(std::move(*published));
  return std::optional<InstanceListener>(InstanceListener(std::move(impl)));
}

namespace {

// The published pipe name, waiting a little for an owner that holds the
// mutex but has not published it yet.
IoResult<std::wstring> published_pipe_name(std::string_view name, const std::wstring& mutex_name, int& starting) {
  for (;;) {
    auto published = windows::read_published_pipe_name(name);
    if (!published) return std::unexpected(published.error());
    if (*published) return std::move(**published);
    if (++starting >= kStartingOwnerAttempts || !owner_exists(mutex_name)) {
      return io_error(IoErrorKind::NotFound, "No process holds the single-instance channel.");
    }
    Sleep(kStartingOwnerPause);
  }
}

// Identification only: the holder may learn who we are, never act as us.
IoResult<File> open_client_end(std::string_view name) {
  auto mutex_name = windows::instance_mutex_name(name);
  if (!mutex_name) return std::unexpected(mutex_name.error());
  for (int attempt = 0, starting = 0;; ++attempt) {
    auto pipe_name = published_pipe_name(name, *mutex_name, starting);
    if (!pipe_name) return std::unexpected(pipe_name.error());
    HANDLE pipe = CreateFileW(pipe_name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return own(pipe);
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      // Its owner has just ended; a new one may be publishing its own.
      if (++starting < kStartingOwnerAttempts && owner_exists(*mutex_name)) {
        Sleep(kStartingOwnerPause);
        continue;
      }
      return io_error(IoErrorKind::NotFound, "No process holds the single-instance channel.");
    }
    if (error != ERROR_PIPE_BUSY || attempt + 1 == kBusyAttempts) {
      return std::unexpected(error_from_code(static_cast<long>(error)));
    }
    WaitNamedPipeW(pipe_name->c_str(), kBusyWaitMilliseconds);
  }
}

}  // namespace

IoResult<InstanceConnection> connect_instance_channel(std::string_view name, const InstancePeerCheck& check) {
  auto pipe = open_client_end(name);
  if (!pipe) return std::unexpected(pipe.error());
  if (!check(pipe->native_handle(), InstancePeer::Holder)) {
    return io_error(IoErrorKind::PermissionDenied, "The single-instance channel is held by another user.");
  }
  ULONG holder = 0;
  if (!GetNamedPipeServerProcessId(as_handle(*pipe), &holder)) return std::unexpected(last_error());
  auto event = new_event();
  if (!event) return std::unexpected(event.error());
  auto impl = std::make_unique<InstanceStream::Impl>();
  impl->pipe = std::move(*pipe);
  impl->event = std::move(*event);
  return InstanceConnection{InstanceStream(std::move(impl)), static_cast<std::uint32_t>(holder)};
}

}  // namespace vemtra::os
