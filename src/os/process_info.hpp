// Questions about other processes of the machine: who they are, what they
// run and who started them, for deciding whether one may be stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "os/process.hpp"
#include "support/io_error.hpp"

namespace vemtra::os {

std::uint32_t current_process_id();

// The full path of this process's executable (GetModuleFileNameW).
IoResult<std::filesystem::path> own_executable_path();

// What an opened process handle may be used for.
enum class ProcessAccess {
  QueryOnly,           // PROCESS_QUERY_LIMITED_INFORMATION
  QueryWaitTerminate,  // plus SYNCHRONIZE and PROCESS_TERMINATE
};

// Opens a process that need not be our child; not inheritable. POSIX: a
// pidfd, so that the process cannot be confused with a later one of the same id.
IoResult<Process> open_process(std::uint32_t pid, ProcessAccess access);

// The full path of the process's executable (QueryFullProcessImageNameW,
// flags 0), or none when the system does not tell.
std::optional<std::filesystem::path> process_image_path(const Process& process);

// The id of the process that started `pid`, from a fresh snapshot of all
// processes (Toolhelp), or none when it is not in the snapshot.
std::optional<std::uint32_t> parent_process_id(std::uint32_t pid);

// When a process started, in the system's own units: only the order of two
// start times of this machine means anything. Windows: the creation time of
// GetProcessTimes. Linux: the start time in /proc/PID/stat, in clock ticks
// since boot. None when the system does not tell, or (POSIX) when the
// process has ended.
using ProcessStartTime = std::uint64_t;
std::optional<ProcessStartTime> process_start_time(const Process& process);

// Waits up to `limit` for the process to end; the outcome is not reported.
void wait_for_exit(const Process& process, std::chrono::milliseconds limit);

}  // namespace vemtra::os
