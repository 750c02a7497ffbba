// Windows: the program ships as an NSIS installer for x64.
#include "framework/updater/updater_settings.hpp"

namespace vemtra::framework::updater::detail {

ReleasePlatform release_platform() { return {"windows", "x86_64", "nsis"}; }

}  // namespace vemtra::framework::updater::detail
