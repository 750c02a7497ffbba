// Runs a started child to its end while reading both of its output pipes at
// the same time, so a child that fills one pipe while the other is being read
// cannot stall itself and the shell.
#pragma once

#include <string>

#include "os/process.hpp"
#include "support/io_error.hpp"

namespace vemtra {

struct ChildOutcome {
  int exit_code = 0;
  std::string standard_output;  // bytes as written
  std::string standard_error;
};

// `child` must have been started with both output streams on pipes. Returns
// once the child has exited and both pipes are closed (also by any process
// that inherited them). No time limit. When a pipe cannot be read, the child
// is killed and reaped and the read's error is returned.
IoResult<ChildOutcome> collect_child_output(os::SpawnedProcess& child);

}  // namespace vemtra
