// The user-facing texts of the data-folder steps, written out here so that
// a test fails when the program's own text drifts by a single byte.
#pragma once

#include <string_view>

namespace vemtra::local_startup::expected {

inline constexpr std::string_view kPersistentMedia =
    "Vemtra could not verify its persistent media folders. Preserve the database, app data and previous "
    "installer folders. Existing or missing media needs a reviewed migration or verified recovery; do not "
    "delete files or reset the app to continue.";

}  // namespace vemtra::local_startup::expected
