// Bytes from the operating system's random source.
#pragma once

#include <cstddef>
#include <span>

#include "support/io_error.hpp"

namespace vemtra::os {

IoResult<void> fill_random(std::span<std::byte> out);

}  // namespace vemtra::os
