// Print-preview windows: the only windows a page of the main window may open,
// and only on "about:blank", which the page then writes into. A preview shows
// nothing but that page and the main window's origin.
#pragma once

#include <string_view>

#include "framework/application.hpp"
#include "support/url/origin.hpp"

namespace vemtra {

inline constexpr std::string_view kPrintPreviewUrl = "about:blank";
inline constexpr std::string_view kPrintPreviewLabel = "print-preview-{}";
inline constexpr char kPrintPreviewTitle[] = "Vemtra Print Preview";

// A print preview's navigation rule: its own "about:blank", or the main
// window's origin by the main window's rule. The page that opened the
// preview can send it anywhere, and it shares the main window's cookies.
bool print_preview_navigation(const url::Origin& main_origin, std::string_view url);

// The main window's new-window handler: a print preview for exactly
// "about:blank", in the opener's context, at the requested position and
// inner size, held to `main_origin` and refusing every window of its own;
// every other request, and a window that cannot be built, gets no window.
framework::NewWindowResponse open_print_preview(const framework::ApplicationHandle& app,
                                                const url::Origin& main_origin,
                                                const framework::NewWindowRequest& request);

}  // namespace vemtra
