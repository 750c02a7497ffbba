// Windows: programs end in ".exe".
#include "os/executable_name.hpp"

namespace vemtra::os {

std::string executable_name(std::string_view stem) { return std::string(stem) + ".exe"; }

}  // namespace vemtra::os
