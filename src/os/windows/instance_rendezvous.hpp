// Windows only: how a client learns the single-instance pipe's name. Pipe
// names are machine-wide and any user may make a name first, so the holder's
// pipe gets a fresh random name that it tells only through its session's
// Local namespace, where no other session can make objects: a small file
// mapping that only this user and SYSTEM may open and that lives as long as
// its holder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/file.hpp"
#include "support/io_error.hpp"

namespace vemtra::os::windows {

// A pipe name that nobody can know before it is published.
IoResult<std::wstring> random_instance_pipe_name();

// The holder's side: the mapping that tells `pipe_name` to clients of the
// channel `name`, until it is destroyed.
class PublishedPipeName {
 public:
  static IoResult<PublishedPipeName> publish(std::string_view name, std::wstring_view pipe_name);

 private:
  explicit PublishedPipeName(File mapping) : mapping_(std::move(mapping)) {}
  File mapping_;
};

// The pipe name published for the channel `name`; none when nothing is
// published (no holder, or one that has not made its pipe yet). InvalidData
// when the mapping holds anything else than a name that a holder publishes.
IoResult<std::optional<std::wstring>> read_published_pipe_name(std::string_view name);

// The mapping's size and layout: a 32-bit count of UTF-16 units, written
// last, then that many units of the name.
inline constexpr std::size_t kPublishedNameSize = 512;
inline constexpr std::size_t kPublishedNameMaxUnits = (kPublishedNameSize - sizeof(std::uint32_t)) / sizeof(wchar_t);

}  // namespace vemtra::os::windows
