// POSIX: paths are in the POSIX syntax.
#include "os/path_syntax.hpp"

namespace vemtra::os {

ParsedPath parse_path(const std::filesystem::path& path) { return parse_posix_path(path.native()); }

}  // namespace vemtra::os
