// Parts of Process and ThreadHandle that do not depend on the operating
// system, and the checks every start makes before it reaches the system.
#include "os/process.hpp"

#include <utility>

namespace vemtra::os {

Process::Process(Process&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      pid_(std::exchange(other.pid_, 0)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    pid_ = std::exchange(other.pid_, 0);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
  }
  return *this;
}

Process::~Process() { close(); }

ThreadHandle::ThreadHandle(ThreadHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

ThreadHandle::~ThreadHandle() { close(); }

namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool path_has_nul(const std::filesystem::path& path) {
  return path.native().find(std::filesystem::path::value_type{}) != std::filesystem::path::string_type::npos;
}

}  // namespace

IoResult<void> check_process_options(const ProcessOptions& options) {
  // A NUL would silently cut an argument or a variable short in the child.
  for (const auto& argument : options.arguments) {
    if (has_nul(argument)) {
      return io_error(IoErrorKind::Other, "A program argument contains a NUL character");
    }
  }
  for (const auto& change : options.environment) {
    const bool bad_name = change.name.empty() || change.name.find('=') != std::string::npos ||
                          has_nul(change.name);
    const bool bad_value =
        (change.value && has_nul(*change.value)) || (change.path_value && path_has_nul(*change.path_value));
    if (bad_name || bad_value) {
      return io_error(IoErrorKind::Other,
                      "An environment variable name or value is not valid: " + change.name);
    }
  }
  return {};
}

}  // namespace vemtra::os
