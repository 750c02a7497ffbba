// The file name a program has on this system: "node" here is "node.exe" on
// Windows.
#pragma once

#include <string>
#include <string_view>

namespace vemtra::os {

std::string executable_name(std::string_view stem);

}  // namespace vemtra::os
