// Windows: the single-instance channel's owner, names and descriptor.
#include "os/windows/instance_access.hpp"

#include <sddl.h>

#include "os/file.hpp"
#include "os/system_error.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::os::windows {
namespace {

IoResult<UserSid> user_of_token(HANDLE token) {
  DWORD size = 0;
  // This call has no buffer, so it is expected to fail and only report the needed size; a size of
  // zero is the real error.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return std::unexpected(last_error());
  // The SID points into user.buffer, so it stays valid after the token is closed.
  UserSid user;
  user.buffer.resize(size);
  if (!GetTokenInformation(token, TokenUser, user.buffer.data(), size, &size)) return std::unexpected(last_error());
  return user;
}

IoResult<UserSid> user_of_process_handle(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::unexpected(last_error());
  const File owned(reinterpret_cast<NativeHandle>(token));
  return user_of_token(token);
}

IoResult<std::wstring> this_user_text() {
  auto user = this_user();
  if (!user) return std::unexpected(user.error());
  return sid_text(user->sid());
}

}  // namespace

// GetCurrentProcess gives a pseudo-handle, so nothing has to be closed here.
IoResult<UserSid> this_user() { return user_of_process_handle(GetCurrentProcess()); }

IoResult<UserSid> user_of_process(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::unexpected(last_error());
  const File owned(reinterpret_cast<NativeHandle>(process));
  return user_of_process_handle(process);
}

IoResult<std::wstring> sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return std::unexpected(last_error());
  // The text is allocated by the system and freed with LocalFree once it has been copied into the
  // returned string.
  const std::unique_ptr<void, LocalFreeDeleter> owned(text);
  return std::wstring(text);
}

IoResult<std::wstring> instance_mutex_name(std::string_view name) {
  auto user = this_user_text();
  if (!user) return user;
  // For a user whose SID text is S and a name "app", this gives "Local\vemtra-instance-S-app".
  return L"Local\\vemtra-instance-" + *user + L"-" + widen(name);
}

IoResult<std::wstring> instance_rendezvous_name(std::string_view name) {
  auto user = this_user_text();
  if (!user) return user;
  return L"Local\\vemtra-instance-pipe-" + *user + L"-" + widen(name);
}

IoResult<std::unique_ptr<OwnDescriptor>> descriptor_for_this_user(std::wstring_view rights) {
  auto user = this_user_text();
  if (!user) return std::unexpected(user.error());
  const std::wstring grant = L"(A;;" + std::wstring(rights) + L";;;";
  // With rights "FA" this builds "O:S D:P(A;;FA;;;S)(A;;FA;;;SY)" for SID text S. The P marks the
  // access list as protected, so no entries are inherited.
  const std::wstring text = L"O:" + *user + L"D:P" + grant + *user + L")" + grant + L"SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return std::unexpected(last_error());
  }
  auto own = std::make_unique<OwnDescriptor>();
  own->descriptor.reset(descriptor);
  // The attributes point into the descriptor that this same object owns, so they are valid only
  // while it lives; FALSE means the handles are not inherited.
  own->attributes = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  return own;
}

}  // namespace vemtra::os::windows
