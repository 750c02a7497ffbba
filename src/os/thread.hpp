// A thread with a stack of a chosen size, run to its end before the caller
// goes on: the standard thread class cannot choose its stack.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "support/io_error.hpp"

namespace vemtra::os {

// Runs `body` on a new thread with a stack of `stack_size` bytes, named
// `name` where the system names threads (at most 15 bytes are kept on
// Linux), and waits for it to end. Fails without running `body` when the
// thread cannot be started. `body` must not throw.
IoResult<void> run_on_sized_thread(std::string_view name, std::size_t stack_size, std::function<void()> body);

}  // namespace vemtra::os
