// Windows: a process that cannot be opened, or whose handle is signalled, has ended.
#include "os/process_status.hpp"

#include <windows.h>

namespace vemtra::os {

bool is_process_running(std::uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace vemtra::os
