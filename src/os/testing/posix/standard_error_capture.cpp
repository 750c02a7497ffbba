// POSIX: descriptor 2 is pointed at the file and put back afterwards.
#include "os/testing/standard_error_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vemtra::os::testing {

StandardErrorCapture::StandardErrorCapture(const std::filesystem::path& file) : file_(file) {
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
}

StandardErrorCapture::~StandardErrorCapture() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
}

}  // namespace vemtra::os::testing
