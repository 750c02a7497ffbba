// POSIX only: the process groups that jobs guard, shared by the job and the
// process code. An id stays safe to kill only while its leader is unreaped,
// so reaping a leader and assigning one are serialised here.
#pragma once

#include <functional>

#include "support/io_error.hpp"

namespace vemtra::os::posix {

// Registers the group `pgid` with the guard behind `guard_socket`, after
// `still_unreaped` confirms that its leader has not been reaped.
IoResult<void> register_guarded_group(int guard_socket, int pgid, const std::function<bool()>& still_unreaped);

// Runs `reap` for the ended leader `pid`; if its group is guarded, kills what
// is left of the group and takes it off its guard first.
void reap_releasing_group(int pid, const std::function<void()>& reap);

// Forgets every group of a guard whose socket is being closed.
void forget_guard(int guard_socket);

}  // namespace vemtra::os::posix
