// Linux: /proc/PID/exe and /proc/PID/stat, and pidfds for the handles.
#include "os/process_info.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

std::optional<std::filesystem::path> read_link(const std::string& link) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(link, ec);
  if (ec) return std::nullopt;
  return target;
}

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

IoResult<std::filesystem::path> own_executable_path() {
  auto path = read_link("/proc/self/exe");
  if (!path) return std::unexpected(last_error());
  return *path;
}

IoResult<Process> open_process(std::uint32_t pid, ProcessAccess) {
  const long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) return std::unexpected(last_error());
  return Process(static_cast<NativeHandle>(fd), static_cast<int>(pid));
}

std::optional<std::filesystem::path> process_image_path(const Process& process) {
  auto path = read_link("/proc/" + std::to_string(process.pid()) + "/exe");
  // The pid may have been reused after the link was read: only an open
  // pidfd that still refers to a running process vouches for it.
  pollfd p{static_cast<int>(process.native_handle()), POLLIN, 0};
  if (poll(&p, 1, 0) != 0) return std::nullopt;
  // A deleted executable reads as "PATH (deleted)": it is no longer that file.
  if (path && path->native().ends_with(" (deleted)")) return std::nullopt;
  return path;
}

std::optional<std::uint32_t> parent_process_id(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The command name is in parentheses and may itself hold spaces or ")".
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return std::nullopt;
  char state = 0;
  unsigned long ppid = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %lu", &state, &ppid) != 2) return std::nullopt;
  return static_cast<std::uint32_t>(ppid);
}

void wait_for_exit(const Process& process, std::chrono::milliseconds limit) {
  pollfd p{static_cast<int>(process.native_handle()), POLLIN, 0};
  while (poll(&p, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
  }
}

}  // namespace vemtra::os
