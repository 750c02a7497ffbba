// Reads a byte at a time so that nothing after the line is taken from the pipe.
#include "os/testing/pipe_lines.hpp"

#include <cstddef>

namespace vemtra::os::testing {

std::string read_line(File& input) {
  std::string line;
  std::byte c{};
  while (true) {
    auto got = input.read_some({&c, 1});
    if (!got || *got == 0 || c == std::byte{'\n'}) break;
    if (c != std::byte{'\r'}) line += static_cast<char>(c);
  }
  return line;
}

}  // namespace vemtra::os::testing
