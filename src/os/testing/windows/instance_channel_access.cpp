// Windows: the pipe is opened for its descriptor alone, the mutex and the
// mapping by name.
#include "os/testing/instance_channel_access.hpp"

#include <windows.h>
#include <aclapi.h>

#include <cstring>
#include <memory>
#include <optional>

#include "os/file.hpp"
#include "os/system_error.hpp"
#include "os/windows/instance_access.hpp"
#include "os/windows/instance_rendezvous.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::os::testing {
namespace {

// Turns a SID into its text form through windows::sid_text and narrows it; a failure of sid_text
// is passed back unchanged.
IoResult<std::string> account_of(PSID sid) {
  auto text = windows::sid_text(sid);
  if (!text) return std::unexpected(text.error());
  return narrow(*text);
}

// Reads the owner and the discretionary access list of a kernel object through a handle that
// allows READ_CONTROL. The owner and list pointers point into the returned descriptor, so they are
// used only while that descriptor is still held.
IoResult<ObjectAccess> access_of(HANDLE object) {
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &list, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return std::unexpected(error_from_code(static_cast<long>(status)));
  // From here on, LocalFree releases the descriptor on every return, the error returns included.
  const std::unique_ptr<void, windows::LocalFreeDeleter> owned(descriptor);
  ObjectAccess access;
  auto owner_text = account_of(owner);
  if (!owner_text) return std::unexpected(owner_text.error());
  access.owner = *owner_text;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return std::unexpected(last_error());
  // A clear SE_DACL_PROTECTED bit means the list also takes entries inherited from a parent.
  access.inherits = (control & SE_DACL_PROTECTED) == 0;
  // A null list, unlike an empty one, grants every access, so it is reported as an error rather
  // than as zero entries.
  if (list == nullptr) return io_error(IoErrorKind::InvalidData, "The object has no access list: everybody may open it.");
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(list, i, &ace)) return std::unexpected(last_error());
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry entry;
    // Only allowed entries get an account and rights. Any other type, such as a denied entry, is
    // still kept in its place, with allows false and its other fields as AccessEntry sets them.
    entry.allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    if (entry.allows) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      // The SID of an allowed entry starts at SidStart, inside the entry itself.
      auto account = account_of(reinterpret_cast<PSID>(&allowed->SidStart));
      if (!account) return std::unexpected(account.error());
      entry.account = *account;
      entry.rights = allowed->Mask;
    }
    access.entries.push_back(entry);
  }
  return access;
}

// The descriptor of an object just opened for it; the handle is closed here.
IoResult<ObjectAccess> access_of_opened(HANDLE object) {
  // CreateFileW fails with INVALID_HANDLE_VALUE, while OpenMutexW and OpenFileMappingW fail with
  // null, so both values are checked here.
  if (object == nullptr || object == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  const File owned(reinterpret_cast<NativeHandle>(object));
  return access_of(object);
}

}  // namespace

// Fills in this process's user, then the pipe, the mutex and the mapping of the instance called
// name, in that order. The first step that fails ends the call with its error.
IoResult<InstanceChannelAccess> read_instance_channel_access(std::string_view name) {
  InstanceChannelAccess result;
  auto user = windows::this_user();
  if (!user) return std::unexpected(user.error());
  auto user_text = account_of(user->sid());
  if (!user_text) return std::unexpected(user_text.error());
  result.this_user = *user_text;

  auto published = windows::read_published_pipe_name(name);
  if (!published) return std::unexpected(published.error());
  // A name that could be read but is absent is reported as NotFound.
  if (!*published) return io_error(IoErrorKind::NotFound, "No pipe name is published.");
  const std::optional<std::wstring>& pipe_name = *published;
  // READ_CONTROL only asks for the security descriptor, and the identification level lets the
  // pipe's server learn who the caller is but not act as it.
  auto pipe_access = access_of_opened(CreateFileW(pipe_name->c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                                                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe_access) return std::unexpected(pipe_access.error());
  result.pipe = std::move(*pipe_access);

  auto mutex_name = windows::instance_mutex_name(name);
  if (!mutex_name) return std::unexpected(mutex_name.error());
  auto mutex_access = access_of_opened(OpenMutexW(READ_CONTROL, FALSE, mutex_name->c_str()));
  if (!mutex_access) return std::unexpected(mutex_access.error());
  result.mutex = std::move(*mutex_access);

  auto mapping_name = windows::instance_rendezvous_name(name);
  if (!mapping_name) return std::unexpected(mapping_name.error());
  auto mapping_access = access_of_opened(OpenFileMappingW(READ_CONTROL, FALSE, mapping_name->c_str()));
  if (!mapping_access) return std::unexpected(mapping_access.error());
  result.mapping = std::move(*mapping_access);
  return result;
}

// Creates the four pipe names built below and holds them, so no other process can create them
// while the returned Files live. FILE_FLAG_FIRST_PIPE_INSTANCE makes a creation fail when a pipe
// of that name already exists. With SID text S, session 1 and name app, the names end in
// vemtra-instance-S-1-app, vemtra-instance-S-app, vemtra-instance-1-app and vemtra-instance-app.
IoResult<std::vector<File>> take_computable_pipe_names(std::string_view name) {
  auto user = windows::this_user();
  if (!user) return std::unexpected(user.error());
  auto sid = windows::sid_text(user->sid());
  if (!sid) return std::unexpected(sid.error());
  DWORD session = 0;
  // If the session lookup fails, session stays 0, and 0 then goes into the names.
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  const std::wstring id = widen(name);
  const std::wstring prefix = L"\\\\.\\pipe\\vemtra-instance-";
  std::vector<File> taken;
  for (const std::wstring& pipe_name : {prefix + *sid + L"-" + std::to_wstring(session) + L"-" + id,
                                        prefix + *sid + L"-" + id, prefix + std::to_wstring(session) + L"-" + id,
                                        prefix + id}) {
    HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    // On the first failure the vector is dropped, together with the Files taken so far.
    if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    taken.emplace_back(reinterpret_cast<NativeHandle>(pipe));
  }
  return taken;
}

// Creates a named mapping backed by the page file, size bytes long, under the instance's
// rendezvous name, and copies contents to its start. The returned File keeps the mapping, and with
// it the name, alive. If a mapping of that name already exists, CreateFileMappingW opens that one
// instead, and the bytes are written into it.
IoResult<File> make_published_name_mapping(std::string_view name, std::span<const std::byte> contents,
                                           std::size_t size) {
  auto mapping_name = windows::instance_rendezvous_name(name);
  if (!mapping_name) return std::unexpected(mapping_name.error());
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size),
                                      mapping_name->c_str());
  if (mapping == nullptr) return std::unexpected(last_error());
  File owned(reinterpret_cast<NativeHandle>(mapping));
  // Only contents.size() bytes are mapped and written; any space in the mapping past them is left
  // as it was.
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, contents.size());
  if (view == nullptr) return std::unexpected(last_error());
  std::memcpy(view, contents.data(), contents.size());
  UnmapViewOfFile(view);
  return owned;
}

}  // namespace vemtra::os::testing
