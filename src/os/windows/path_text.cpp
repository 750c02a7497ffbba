// Windows: paths are UTF-16 strings that may hold unpaired surrogates.
#include "os/path_text.hpp"

#include "os/windows/wide.hpp"

namespace vemtra::os {

std::string display_path(const std::filesystem::path& path) { return narrow(path.native()); }

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(widen(text));
}

std::string path_to_argument(const std::filesystem::path& path) { return narrow(path.native()); }

}  // namespace vemtra::os
