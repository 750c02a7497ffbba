// Windows: the C run time's descriptor 2 is pointed at the file and put back
// afterwards; the program writes its diagnostics through the C run time.
#include "os/testing/standard_error_capture.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

namespace vemtra::os::testing {

StandardErrorCapture::StandardErrorCapture(const std::filesystem::path& file) : file_(file) {
  std::fflush(stderr);
  saved_ = ::_dup(2);
  const int fd = ::_wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd >= 0) {
    ::_dup2(fd, 2);
    ::_close(fd);
  }
}

StandardErrorCapture::~StandardErrorCapture() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    ::_dup2(saved_, 2);
    ::_close(saved_);
  }
}

}  // namespace vemtra::os::testing
