// The start-up problem dialog: the one dialog the shell shows of its own.
#pragma once

#include <string>
#include <string_view>

namespace vemtra {

// "Vemtra — Startup problem", with an em dash.
inline constexpr std::string_view kStartupProblemCaption = "Vemtra \xe2\x80\x94 Startup problem";

// What the user is told when the program cannot start; {} is the failure's text.
inline constexpr std::string_view kStartupMessage =
    "Vemtra could not start.\n\n{}\n\nKeep the app data directory and contact support if this continues.";

std::string startup_message(std::string_view failure);

// Shows the text in a modal error dialog with no owner window and returns
// once the user has closed it. It neither logs nor exits: the caller decides.
void show_startup_problem(std::string_view text);

}  // namespace vemtra
