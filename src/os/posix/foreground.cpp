// POSIX: the desktop has no such right to hand on.
#include "os/foreground.hpp"

namespace vemtra::os {

void allow_foreground_for(std::uint32_t) {}

}  // namespace vemtra::os
