// POSIX: the Linux build's releases, published as AppImages.
#include "framework/updater/updater_settings.hpp"

namespace vemtra::framework::updater::detail {

ReleasePlatform release_platform() { return {"linux", "x86_64", "appimage"}; }

}  // namespace vemtra::framework::updater::detail
