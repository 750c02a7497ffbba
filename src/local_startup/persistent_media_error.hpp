// The one error in which every refusal of the data-folder rules ends: it
// names what to preserve and carries no cause and no path.
#pragma once

#include <string_view>

#include "support/io_error.hpp"

namespace vemtra::local_startup {

inline constexpr std::string_view kPersistentMediaMessage =
    "Vemtra could not verify its persistent media folders. Preserve the database, app data and "
    "previous installer folders. Existing or missing media needs a reviewed migration or verified "
    "recovery; do not delete files or reset the app to continue.";

IoError persistent_media_error();

// The persistent-media error in place of an operating-system failure; the
// cause is dropped whatever it was.
IoError media_error(IoError cause);

}  // namespace vemtra::local_startup
