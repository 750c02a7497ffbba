// Windows: paths are in the Windows syntax.
#include "os/path_syntax.hpp"

namespace vemtra::os {

ParsedPath parse_path(const std::filesystem::path& path) {
  return parse_windows_path(std::wstring_view(path.native()));
}

}  // namespace vemtra::os
