// The default window icon's pixels, generated with the icon files by
// scripts/make-icons so that they are the pixels of icons/32x32.png.
#include "config/default_window_icon.hpp"

namespace vemtra::config {
namespace {
#include "config/default_window_icon_rgba.inc"
}  // namespace

RgbaImage default_window_icon() {
  return RgbaImage{.rgba = default_window_icon_rgba, .width = 32, .height = 32};
}

}  // namespace vemtra::config
