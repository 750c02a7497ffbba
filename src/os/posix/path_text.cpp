// POSIX: paths are byte strings.
#include "os/path_text.hpp"

#include "support/text.hpp"

namespace vemtra::os {

// The native path is raw bytes, so lossy decoding still yields text for names that are not valid
// UTF-8.
std::string display_path(const std::filesystem::path& path) {
  return decode_utf8_lossy(path.native());
}

// The UTF-8 bytes become the native path as they are; no conversion is made.
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_argument(const std::filesystem::path& path) { return path.native(); }

}  // namespace vemtra::os
