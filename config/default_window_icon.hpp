// The icon the framework gives every window that sets none of its own: the
// 32-pixel image of the executable's icon group.
#pragma once

#include <cstdint>
#include <span>

namespace vemtra::config {

// Straight (not premultiplied) RGBA, four bytes a pixel, rows top to bottom.
// The pixels are borrowed static data.
struct RgbaImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

RgbaImage default_window_icon();

}  // namespace vemtra::config
