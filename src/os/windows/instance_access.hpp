// Windows only: whom the single-instance channel's objects belong to, the
// names they carry and the descriptor that lets only this user and SYSTEM
// open them; shared by the channel and the tests' reader of its descriptors.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/io_error.hpp"

namespace vemtra::os::windows {

// A process token's user, as a SID in its own buffer.
struct UserSid {
  std::vector<std::byte> buffer;
  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid; }
};

// The user of this process, and of the process `pid` (which fails when the
// system does not let us open that process or its token).
IoResult<UserSid> this_user();
IoResult<UserSid> user_of_process(DWORD pid);

// "S-1-5-21-..." for a SID.
IoResult<std::wstring> sid_text(PSID sid);

// The election mutex's name and that of the mapping that publishes the
// pipe's name, both in the session's Local namespace; they carry this user's
// SID, so that no other program of the session meets them by chance.
IoResult<std::wstring> instance_mutex_name(std::string_view name);
IoResult<std::wstring> instance_rendezvous_name(std::string_view name);

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// Owner this user; a protected access list that grants `rights` to this user
// and to SYSTEM and nothing to anybody else.
struct OwnDescriptor {
  std::unique_ptr<void, LocalFreeDeleter> descriptor;
  SECURITY_ATTRIBUTES attributes{};
};
IoResult<std::unique_ptr<OwnDescriptor>> descriptor_for_this_user(std::wstring_view rights);

// The rights each object's entries grant, in the descriptor language.
inline constexpr wchar_t kPipeRights[] = L"FA";          // FILE_ALL_ACCESS
inline constexpr wchar_t kMutexRights[] = L"0x1f0001";   // MUTEX_ALL_ACCESS
inline constexpr wchar_t kMappingRights[] = L"0xf001f";  // FILE_MAP_ALL_ACCESS

}  // namespace vemtra::os::windows
