// Print-preview windows: the only windows a page of the main window may open,
// and only on "about:blank", which the page then writes into.
#pragma once

#include <string_view>

#include "framework/application.hpp"

namespace vemtra {

inline constexpr std::string_view kPrintPreviewUrl = "about:blank";
inline constexpr std::string_view kPrintPreviewLabel = "print-preview-{}";
inline constexpr char kPrintPreviewTitle[] = "Vemtra Print Preview";

// The main window's new-window handler: a print preview for exactly
// "about:blank", in the opener's context, at the requested position and
// inner size; every other request, and a window that cannot be built, gets
// no window.
framework::NewWindowResponse open_print_preview(const framework::ApplicationHandle& app,
                                                const framework::NewWindowRequest& request);

}  // namespace vemtra
