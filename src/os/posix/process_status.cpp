// POSIX: /proc/PID/stat, where a zombie (Z) or a dead task (X) has ended.
#include "os/process_status.hpp"

#include <fstream>
#include <string>

namespace vemtra::os {

bool is_process_running(std::uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name, which is in parentheses and may hold any byte.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

}  // namespace vemtra::os
