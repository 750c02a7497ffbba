// Parts of Job that do not depend on the operating system.
#include "os/job.hpp"

#include <utility>

namespace vemtra::os {

Job::Job(Job&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), guard_pid_(std::exchange(other.guard_pid_, 0)) {}

Job& Job::operator=(Job&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    guard_pid_ = std::exchange(other.guard_pid_, 0);
  }
  return *this;
}

Job::~Job() { close(); }

}  // namespace vemtra::os
