// The kept update: a verified installer written to the updates folder so
// that it outlives this process, and started at the next launch when it is
// newer than the running program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "framework/application.hpp"
#include "os/https.hpp"
#include "support/base64.hpp"

namespace vemtra::updater {

inline constexpr std::string_view kUpdatesFolder = "updates";
inline constexpr std::string_view kPendingInstaller = "pending.exe";
inline constexpr std::string_view kPendingSignature = "pending.sig";
inline constexpr std::string_view kPendingVersion = "pending.version";
inline constexpr std::string_view kCopyFolderPrefix = "vemtra-update-";
inline constexpr std::string_view kCopyName = "Vemtra-setup.exe";

// What the reader takes of each kept file: the two texts are short, and an
// installer is never larger than the update loop downloads. A file over its
// bound, or one that is not a regular file, counts as unreadable.
inline constexpr std::size_t kMaxPendingVersionBytes = 4096;
inline constexpr std::size_t kMaxPendingSignatureBytes = 64 * 1024;
inline constexpr std::size_t kMaxPendingInstallerBytes = os::kHttpsMaxBodySize;

inline constexpr std::string_view kVersionTooLong = "the release's version text is longer than {} bytes";
inline constexpr std::string_view kSignatureTooLong = "the release's signature is longer than {} bytes";
inline constexpr std::string_view kCouldNotKeep = "could not keep update for next launch: {}";
inline constexpr std::string_view kKeptNotInstalled = "kept update not installed: {}";
inline constexpr std::string_view kPublicKeyMissing = "updater public key missing";

// The switches the kept installer is started with.
inline constexpr std::string_view kKeptInstallerSwitches[] = {"/P", "/UPDATE", "/R"};

// Trims Unicode White_Space, decodes strict Base64, requires UTF-8.
using vemtra::decode_base64_text;

// The local application-data folder joined with "updates"; none when the
// framework cannot name that folder.
std::optional<std::filesystem::path> updates_dir(const framework::ApplicationHandle& app);

// A release is kept only when the next launch can read it back: its version
// text and signature within the reader's bounds. The error names the bound.
IoResult<void> check_keepable(std::string_view version, std::string_view signature);

// Replaces the kept update with this one. A failure is reported on
// standard error and leaves no complete keep behind.
void keep_update_for_next_launch(const framework::ApplicationHandle& app, std::string_view version,
                                 std::string_view signature, std::span<const std::uint8_t> installer);

// resume_kept_update, the start-up half, is an entry point: update_manager.hpp.

}  // namespace vemtra::updater
