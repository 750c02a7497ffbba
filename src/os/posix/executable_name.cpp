// POSIX: programs carry no suffix.
#include "os/executable_name.hpp"

namespace vemtra::os {

std::string executable_name(std::string_view stem) { return std::string(stem); }

}  // namespace vemtra::os
