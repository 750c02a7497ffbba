// A test fixture: the descriptors of a claimed single-instance channel's
// system objects, read back from the system. Windows only (the pipe and its
// election mutex); on POSIX the channel's folder is checked by the channel
// itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/io_error.hpp"

namespace vemtra::os::testing {

struct AccessEntry {
  bool allows = false;  // an allow entry; anything else is a deny or another kind
  std::string account;  // "S-1-5-..."
  std::uint32_t rights = 0;
  bool operator==(const AccessEntry&) const = default;
};

struct ObjectAccess {
  std::string owner;
  bool inherits = true;  // false when the access list is protected from inheritance
  std::vector<AccessEntry> entries;
};

struct InstanceChannelAccess {
  std::string this_user;
  ObjectAccess pipe;
  ObjectAccess mutex;
};

IoResult<InstanceChannelAccess> read_instance_channel_access(std::string_view name);

}  // namespace vemtra::os::testing
