// The migration script's answer: the one VEMTRA_LOCAL_ENTRY= line of its
// standard output, naming the page the main window opens first.
#pragma once

#include <array>
#include <expected>
#include <string_view>

namespace vemtra {

inline constexpr std::string_view kLocalEntryPrefix = "VEMTRA_LOCAL_ENTRY=";

inline constexpr std::array<std::string_view, 4> kLocalEntryPaths = {
    "/business",
    "/business/connect",
    "/account/business?new=1",
    "/register?intent=business",
};

inline constexpr std::string_view kUnknownLocalSetupState =
    "Vemtra could not determine its local setup state.";
inline constexpr std::string_view kConflictingLocalSetupState =
    "Vemtra received conflicting local setup state.";

// One of kLocalEntryPaths, or kUnknownLocalSetupState when no line begins
// with the prefix or the first one names no known page, or
// kConflictingLocalSetupState when a second line begins with it. Lines end at
// LF; a CR before the LF is not part of the line.
std::expected<std::string_view, std::string_view> parse_local_entry(std::string_view output);

}  // namespace vemtra
