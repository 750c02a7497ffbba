// Windows: the command line split the way the C runtime splits it.
#include "os/command_line.hpp"

#include <windows.h>
#include <shellapi.h>

#include "os/windows/wide.hpp"

namespace vemtra::os {

std::vector<std::string> command_line_arguments() {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(words[i]));
  LocalFree(words);
  return arguments;
}

}  // namespace vemtra::os
