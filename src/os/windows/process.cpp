// Windows: CreateProcessW with a quoted UTF-16 command line, a sorted Unicode
// environment block, and only the child's own standard handles inherited.
#include "os/process.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "os/system_error.hpp"
#include "os/windows/quoted_command_line.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::os {
namespace {

HANDLE as_handle(NativeHandle h) { return reinterpret_cast<HANDLE>(h); }
NativeHandle as_native(HANDLE h) { return reinterpret_cast<NativeHandle>(h); }

// The search for '=' starts at index 1, so "=C:=C:\x" gives the name "=C:" and "PATH=x" gives
// "PATH". An entry with no '=' is a name in full.
std::wstring_view name_of(std::wstring_view entry) {
  // Hidden per-drive entries ("=C:=C:\...") begin with '='.
  return entry.substr(0, entry.find(L'=', 1));
}

int compare_names(std::wstring_view a, std::wstring_view b) {
  // TRUE makes the comparison ignore case, so "Path" and "PATH" are the same name, and the result
  // is one of the CSTR_ values.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

std::vector<std::wstring> own_environment() {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return entries;
  // The block is a run of null-terminated strings ended by an empty one, so p steps over each
  // copied entry and its null until it reaches that empty string.
  for (const wchar_t* p = block; *p; p += entries.back().size() + 1) entries.emplace_back(p);
  FreeEnvironmentStringsW(block);
  return entries;
}

// This process's environment with the changes applied in order (names without
// regard to case), sorted by name as CreateProcessW expects.
std::wstring environment_block(const std::vector<EnvironmentChange>& changes) {
  std::vector<std::wstring> entries = own_environment();
  for (const auto& change : changes) {
    const std::wstring name = widen(change.name);
    // Every entry with the same name is removed first, so a change replaces a variable rather than
    // adding a second copy of it, and a change with neither value simply removes it.
    std::erase_if(entries, [&](const std::wstring& e) { return compare_names(name_of(e), name) == CSTR_EQUAL; });
    // When a change has both values, path_value wins, and its native UTF-16 text is used as it is,
    // with no conversion.
    if (change.path_value) {
      entries.push_back(name + L"=" + change.path_value->native());
    } else if (change.value) {
      entries.push_back(name + L"=" + widen(*change.value));
    }
  }
  // stable_sort keeps two entries whose names compare equal in the order they had.
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return compare_names(name_of(a), name_of(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  // An empty environment still needs two nulls in a row: this one plus the final one.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

IoResult<File> inheritable_copy(HANDLE h) {
  HANDLE copy = nullptr;
  // The copy is made inheritable while the original handle keeps its own inherit flag.
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(last_error());
  }
  return File(as_native(copy));
}

IoResult<File> open_null_device() {
  // The NUL device is opened inheritable, so it can be handed to the child as it stands.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return File(as_native(h));
}

struct PipeEnds {
  File parent;
  File child;
};

IoResult<PipeEnds> make_pipe(bool child_reads) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // Both ends start out non-inheritable because no security attributes are given. Only the child's
  // end is marked inheritable below, so the parent's end never reaches the child.
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return std::unexpected(last_error());
  File reader(as_native(read_end));
  File writer(as_native(write_end));
  File& child = child_reads ? reader : writer;
  if (!SetHandleInformation(as_handle(child.native_handle()), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return std::unexpected(last_error());
  }
  // For stdin the child reads and the parent writes; for the output streams it is the other way
  // round.
  if (child_reads) return PipeEnds{std::move(writer), std::move(reader)};
  return PipeEnds{std::move(reader), std::move(writer)};
}

// The inheritable handle the child gets for one standard stream. A child
// never gets a missing handle: under Wine one reading a NULL stdin blocks forever.
IoResult<File> child_stream(const Stdio& stdio, DWORD std_handle_id, std::optional<File>& parent_end) {
  switch (stdio.kind) {
    case Stdio::Kind::Null:
      return open_null_device();
    case Stdio::Kind::Pipe: {
      // Only the stdin pipe is read by the child.
      auto ends = make_pipe(std_handle_id == STD_INPUT_HANDLE);
      if (!ends) return std::unexpected(ends.error());
      // The parent's end goes back through parent_end, which spawn_process points at the matching
      // SpawnedProcess pipe.
      parent_end = std::move(ends->parent);
      return std::move(ends->child);
    }
    case Stdio::Kind::Inherit: {
      HANDLE own = GetStdHandle(std_handle_id);
      // When this process has no standard handle of its own, the child gets NUL instead of
      // nothing.
      if (own == nullptr || own == INVALID_HANDLE_VALUE) return open_null_device();
      return inheritable_copy(own);
    }
    case Stdio::Kind::File:
      return inheritable_copy(as_handle(stdio.file));
  }
  // This is reached only when the kind holds a value outside the four listed.
  return io_error(IoErrorKind::Other, "Unknown standard stream kind");
}

// Limits inheritance to the listed handles, so the child gets nothing else
// that happens to be inheritable in this process.
class HandleListAttribute {
 public:
  IoResult<void> init(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    // This first call only reports the size the list needs into size; its failure is expected and
    // is ignored.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      // list_ is cleared, so the destructor does not delete a list that was never set up.
      list_ = nullptr;
      return std::unexpected(last_error());
    }
    // The attribute points into handles rather than copying them. In spawn_process, inherited is
    // declared before attribute, so the vector outlives the list.
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return std::unexpected(last_error());
    }
    return {};
  }
  ~HandleListAttribute() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  HandleListAttribute() = default;
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  // storage_ holds the list's memory; list_ points into it and is non-null only once
  // initialisation has succeeded.
  std::vector<std::byte> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

bool has_ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// The exit code is read only after the handle is signalled; wait and try_wait both check that
// first.
IoResult<int> exit_code_of(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return std::unexpected(last_error());
  return static_cast<int>(code);
}

}  // namespace

void Process::close() {
  if (handle_ != kNoHandle) {
    CloseHandle(as_handle(handle_));
    handle_ = kNoHandle;
  }
}

IoResult<void> Process::kill() {
  // A terminated process ends with exit code 1.
  if (TerminateProcess(as_handle(handle_), 1)) return {};
  // The error is saved before has_ended makes a call that could replace the thread's last error.
  const IoError error = last_error();
  // Terminating a process that has already ended fails with access denied.
  if (has_ended(as_handle(handle_))) return {};
  return std::unexpected(error);
}

IoResult<int> Process::wait() {
  if (WaitForSingleObject(as_handle(handle_), INFINITE) == WAIT_FAILED) return std::unexpected(last_error());
  return exit_code_of(as_handle(handle_));
}

IoResult<std::optional<int>> Process::try_wait() {
  switch (WaitForSingleObject(as_handle(handle_), 0)) {
    case WAIT_OBJECT_0: {
      auto code = exit_code_of(as_handle(handle_));
      if (!code) return std::unexpected(code.error());
      return std::optional<int>(*code);
    }
    case WAIT_TIMEOUT:
      return std::optional<int>();
    default:
      // WAIT_FAILED and any other result are reported as the thread's last error.
      return std::unexpected(last_error());
  }
}

void ThreadHandle::close() {
  if (handle_ != kNoHandle) {
    CloseHandle(as_handle(handle_));
    handle_ = kNoHandle;
  }
}

IoResult<SpawnedProcess> spawn_process(const ProcessOptions& options) {
  if (auto checked = check_process_options(options); !checked) return std::unexpected(checked.error());
  auto line = quoted_command_line(options.program, options.arguments);
  if (!line) return std::unexpected(line.error());
  // The environment block is built before any handle is made, so it is ready whatever happens to
  // the streams.
  std::wstring environment = environment_block(options.environment);

  SpawnedProcess spawned;
  auto input = child_stream(options.stdin_stream, STD_INPUT_HANDLE, spawned.stdin_pipe);
  if (!input) return std::unexpected(input.error());
  auto output = child_stream(options.stdout_stream, STD_OUTPUT_HANDLE, spawned.stdout_pipe);
  if (!output) return std::unexpected(output.error());
  auto errors = child_stream(options.stderr_stream, STD_ERROR_HANDLE, spawned.stderr_pipe);
  if (!errors) return std::unexpected(errors.error());

  // The order is stdin, stdout, stderr, and the three hStd fields below are filled from it by
  // index.
  std::vector<HANDLE> inherited{as_handle(input->native_handle()), as_handle(output->native_handle()),
                                as_handle(errors->native_handle())};
  HandleListAttribute attribute;
  if (auto ready = attribute.init(inherited); !ready) return std::unexpected(ready.error());

  STARTUPINFOEXW startup{};
  // cb is the size of the extended structure, which together with EXTENDED_STARTUPINFO_PRESENT
  // tells CreateProcessW that lpAttributeList is there.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inherited[0];
  startup.StartupInfo.hStdOutput = inherited[1];
  startup.StartupInfo.hStdError = inherited[2];
  startup.lpAttributeList = attribute.get();

  // CREATE_UNICODE_ENVIRONMENT is needed because environment_block builds a UTF-16 block.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (options.no_window) flags |= CREATE_NO_WINDOW;
  // An empty working_dir is passed as null, so the child starts in this process's current folder.
  const wchar_t* folder = options.working_dir.empty() ? nullptr : options.working_dir.c_str();
  PROCESS_INFORMATION info{};
  // bInheritHandles must be TRUE for any inheritance to happen; the handle list then narrows it to
  // the three stream handles. The command line is passed as a writable buffer because
  // CreateProcessW may write into it.
  if (!CreateProcessW(options.program.c_str(), line->data(), nullptr, nullptr, TRUE, flags, environment.data(),
                      folder, &startup.StartupInfo, &info)) {
    return std::unexpected(last_error());
  }
  // Both the process handle and the main thread handle that CreateProcessW returns are kept in the
  // result.
  spawned.process = Process(as_native(info.hProcess), static_cast<int>(info.dwProcessId));
  spawned.main_thread = ThreadHandle(as_native(info.hThread));
  return spawned;
}

}  // namespace vemtra::os
