// A test fixture: reads what a child process reports on a pipe, a line at a
// time, the same way whatever line ending the child's system writes.
#pragma once

#include <string>

#include "os/file.hpp"

namespace vemtra::os::testing {

// The next line without its CR LF or LF; what was read so far at the end of
// the stream or on a read error.
std::string read_line(File& input);

}  // namespace vemtra::os::testing
