// Windows: the pipe is opened for its descriptor alone, the mutex by name.
#include "os/testing/instance_channel_access.hpp"

#include <windows.h>
#include <aclapi.h>

#include <memory>

#include "os/file.hpp"
#include "os/system_error.hpp"
#include "os/windows/instance_access.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::os::testing {
namespace {

IoResult<std::string> account_of(PSID sid) {
  auto text = windows::sid_text(sid);
  if (!text) return std::unexpected(text.error());
  return narrow(*text);
}

IoResult<ObjectAccess> access_of(HANDLE object) {
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &list, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return std::unexpected(error_from_code(static_cast<long>(status)));
  const std::unique_ptr<void, windows::LocalFreeDeleter> owned(descriptor);
  ObjectAccess access;
  auto owner_text = account_of(owner);
  if (!owner_text) return std::unexpected(owner_text.error());
  access.owner = *owner_text;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return std::unexpected(last_error());
  access.inherits = (control & SE_DACL_PROTECTED) == 0;
  if (list == nullptr) return io_error(IoErrorKind::InvalidData, "The object has no access list: everybody may open it.");
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(list, i, &ace)) return std::unexpected(last_error());
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry entry;
    entry.allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    if (entry.allows) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      auto account = account_of(reinterpret_cast<PSID>(&allowed->SidStart));
      if (!account) return std::unexpected(account.error());
      entry.account = *account;
      entry.rights = allowed->Mask;
    }
    access.entries.push_back(entry);
  }
  return access;
}

}  // namespace

IoResult<InstanceChannelAccess> read_instance_channel_access(std::string_view name) {
  InstanceChannelAccess result;
  auto user = windows::this_user();
  if (!user) return std::unexpected(user.error());
  auto user_text = account_of(user->sid());
  if (!user_text) return std::unexpected(user_text.error());
  result.this_user = *user_text;

  auto pipe_name = windows::instance_pipe_name(name);
  if (!pipe_name) return std::unexpected(pipe_name.error());
  HANDLE pipe = CreateFileW(pipe_name->c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                            SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  const File pipe_owned(reinterpret_cast<NativeHandle>(pipe));
  auto pipe_access = access_of(pipe);
  if (!pipe_access) return std::unexpected(pipe_access.error());
  result.pipe = std::move(*pipe_access);

  auto mutex_name = windows::instance_mutex_name(name);
  if (!mutex_name) return std::unexpected(mutex_name.error());
  HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, mutex_name->c_str());
  if (mutex == nullptr) return std::unexpected(last_error());
  const File mutex_owned(reinterpret_cast<NativeHandle>(mutex));
  auto mutex_access = access_of(mutex);
  if (!mutex_access) return std::unexpected(mutex_access.error());
  result.mutex = std::move(*mutex_access);
  return result;
}

}  // namespace vemtra::os::testing
