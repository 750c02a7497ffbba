// POSIX: the arguments as the kernel keeps them in /proc/self/cmdline.
#include "os/command_line.hpp"

#include <cstdio>

#include "support/text.hpp"

namespace vemtra::os {

std::vector<std::string> command_line_arguments() {
  std::string all;
  // The "e" mode opens the file close-on-exec (a glibc extension); if it cannot be opened the list
  // is empty.
  if (std::FILE* file = std::fopen("/proc/self/cmdline", "rbe")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) all.append(buffer, n);
    std::fclose(file);
  }
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Each argument ends in a NUL, so "a\0\0b\0" gives "a", "" and "b", and no empty argument
  // trails.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(decode_utf8_lossy(std::string_view(all).substr(start, end - start)));
    start = end + 1;
  }
  return arguments;
}

}  // namespace vemtra::os
