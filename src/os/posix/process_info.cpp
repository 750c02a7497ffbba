// Linux: /proc/PID/exe and /proc/PID/stat, and pidfds for the handles.
#include "os/process_info.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

// Fields of /proc/PID/stat, counted from 1 as proc(5) does.
constexpr std::size_t kParentIdField = 4;
constexpr std::size_t kStartTimeField = 22;

std::optional<std::filesystem::path> read_link(const std::string& link) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(link, ec);
  if (ec) return std::nullopt;
  return target;
}

// The fields of /proc/PID/stat from the state (field 3) on. The command
// name before them is in parentheses and may itself hold spaces or ")".
std::optional<std::vector<std::string>> stat_fields_after_name(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(std::move(field));
  return fields;
}

std::optional<std::uint64_t> stat_number(std::uint32_t pid, std::size_t field) {
  const auto fields = stat_fields_after_name(pid);
  constexpr std::size_t kFirstField = 3;
  if (!fields || fields->size() <= field - kFirstField) return std::nullopt;
  const std::string& text = (*fields)[field - kFirstField];
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The pid may have been reused since the process was opened: only an open
// pidfd that still refers to a running process vouches for what /proc says.
bool still_running(const Process& process) {
  pollfd p{static_cast<int>(process.native_handle()), POLLIN, 0};
  return poll(&p, 1, 0) == 0;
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
  if (!still_running(process)) return std::nullopt;
  // A deleted executable reads as "PATH (deleted)": it is no longer that file.
  if (path && path->native().ends_with(" (deleted)")) return std::nullopt;
  return path;
}

std::optional<std::uint32_t> parent_process_id(std::uint32_t pid) {
  const auto parent = stat_number(pid, kParentIdField);
  if (!parent) return std::nullopt;
  return static_cast<std::uint32_t>(*parent);
}

std::optional<ProcessStartTime> process_start_time(const Process& process) {
  const auto start = stat_number(static_cast<std::uint32_t>(process.pid()), kStartTimeField);
  if (!start || !still_running(process)) return std::nullopt;
  return *start;
}

void wait_for_exit(const Process& process, std::chrono::milliseconds limit) {
  pollfd p{static_cast<int>(process.native_handle()), POLLIN, 0};
  while (poll(&p, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
  }
}

}  // namespace vemtra::os
