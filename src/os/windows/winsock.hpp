// Windows only: Winsock is started once per process, before the first socket.
#pragma once

#include "support/io_error.hpp"

namespace vemtra::os {

// WSAStartup with version 2.2, at most once; later calls return its outcome.
IoResult<void> ensure_winsock();

// The calling thread's last Winsock error.
IoError last_socket_error();

}  // namespace vemtra::os
