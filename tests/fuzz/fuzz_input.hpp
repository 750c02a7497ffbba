// The bytes a fuzzer hands a target, as the text a reader is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vemtra::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vemtra::fuzz
