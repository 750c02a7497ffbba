// Test fixtures for the single-instance channel's system objects, Windows
// only (on POSIX the channel's folder is checked by the channel itself): the
// descriptors of a claimed channel's pipe, election mutex and the mapping
// that publishes the pipe's name, read back from the system; the pipe names
// that anybody can work out, taken first as another user would; and a
// mapping of the channel's name with whatever bytes a test puts in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/file.hpp"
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
  ObjectAccess mapping;
};

IoResult<InstanceChannelAccess> read_instance_channel_access(std::string_view name);

// Pipes, one instance each at most, under the names that can be worked out
// from the channel's name, this user's SID and the session; held until the
// files are closed.
IoResult<std::vector<File>> take_computable_pipe_names(std::string_view name);

// A mapping under the name that the channel's holder publishes its pipe's
// name in, `size` bytes long, starting with `contents`; there until the file
// is closed.
IoResult<File> make_published_name_mapping(std::string_view name, std::span<const std::byte> contents,
                                           std::size_t size);

}  // namespace vemtra::os::testing
