// The main window: the one window that shows the local server's pages, the
// navigation rule that keeps it on the server's origin, and bringing it back
// when the program is launched a second time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/application.hpp"
#include "framework/error.hpp"
#include "support/url/origin.hpp"
#include "support/url/url.hpp"

namespace vemtra {

inline constexpr char kMainWindowLabel[] = "main";
inline constexpr char kMainWindowTitle[] = "Vemtra";
inline constexpr double kMainWindowWidth = 1280;
inline constexpr double kMainWindowHeight = 800;
inline constexpr double kMainWindowMinWidth = 960;
inline constexpr double kMainWindowMinHeight = 600;

// Whether the main window may go to `url`: exactly when its WHATWG origin is
// `allowed`. A text that does not parse, and an opaque origin, never are.
bool same_origin_navigation(const url::Origin& allowed, std::string_view url);

// Opens the main window on `main_url`, allowing navigation within `origin`
// and opening print previews for its pages. UI thread only.
framework::FrameworkResult<void> build_main_window(const framework::ApplicationHandle& app,
                                                   const url::Url& main_url, url::Origin origin);

// The single-instance callback: unminimizes, shows and focuses the main
// window, if there is one; the later launch's arguments are not looked at.
void focus_main_window(const framework::ApplicationHandle& app, std::vector<std::string> arguments,
                       std::string working_folder);

}  // namespace vemtra
