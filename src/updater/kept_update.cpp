// The kept-update folder, written by the update loop and read at the next
// launch, and the start of the kept installer's temporary copy.
#include "updater/kept_update.hpp"

#include <fmt/format.h>

#include <string>

#include "os/file.hpp"
#include "os/folders.hpp"
#include "os/fs.hpp"
#include "os/installer_start.hpp"
#include "support/minisign.hpp"
#include "support/semver.hpp"
#include "support/text.hpp"
#include "support/uuid.hpp"
#include "updater/diagnostics.hpp"
#include "updater/pending_version.hpp"
#include "updater/update_manager.hpp"

namespace vemtra::updater {
namespace {

// Views the text's characters as bytes for the file writer without copying them.
std::span<const std::byte> as_bytes(std::string_view text) { return std::as_bytes(std::span(text)); }

// Any removal error is ignored, so the caller cannot tell whether the folder is gone.
void remove_updates_folder(const std::filesystem::path& folder) { (void)os::remove_tree(folder); }

IoResult<void> write_keep(const std::filesystem::path& folder, std::string_view version, std::string_view signature,
                          std::span<const std::uint8_t> installer) {
  // Stops at the first file that fails and returns its error. Files written before it stay on disk
  // for the caller to remove.
  if (auto made = os::create_directory_tree(folder); !made) return made;
  // The version goes last: it marks the keep as complete.
  if (auto written = os::write_whole_file(folder / kPendingInstaller, std::as_bytes(installer)); !written) {
    return written;
  }
  if (auto written = os::write_whole_file(folder / kPendingSignature, as_bytes(signature)); !written) return written;
  return os::write_whole_file(folder / kPendingVersion, as_bytes(version));
}

// Read errors pass through unchanged. A file that reads but is not valid UTF-8 becomes
// InvalidData, and the message names only the file's name.
IoResult<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t limit) {
  auto text = os::read_regular_file(path, limit);
  if (text && !is_valid_utf8(*text)) {
    return io_error(IoErrorKind::InvalidData, fmt::format("{} is not UTF-8 text", path.filename().string()));
  }
  return text;
}

// The configured key: the "pubkey" text of the "updater" plugin settings.
IoResult<std::string> configured_pubkey(const framework::ApplicationHandle& app) {
  // A missing level, or a value of the wrong type anywhere on the path, gives the same NotFound
  // error.
  const nlohmann::json& all = app.context().plugin_settings;
  if (all.is_object()) {
    const auto updater = all.find("updater");
    if (updater != all.end() && updater->is_object()) {
      const auto pubkey = updater->find("pubkey");
      if (pubkey != updater->end() && pubkey->is_string()) return pubkey->get<std::string>();
    }
  }
  return io_error(IoErrorKind::NotFound, std::string(kPublicKeyMissing));
}

IoResult<std::filesystem::path> write_installer_copy(std::span<const std::uint8_t> installer) {
  auto temp = os::temp_folder();
  if (!temp) return std::unexpected(temp.error());
  auto id = new_uuid_v4_text();
  if (!id) return std::unexpected(id.error());
  // The folder name is the prefix followed by a fresh random UUID in 36-character text, so each
  // copy gets its own folder under the temporary folder.
  const auto folder = *temp / (std::string(kCopyFolderPrefix) + *id);
  if (auto made = os::create_directory_tree(folder); !made) return std::unexpected(made.error());
  const auto copy = folder / kCopyName;
  // Written with the program file mode, so that the copy can be started.
  auto written = os::write_whole_file(copy, std::as_bytes(installer), os::FileMode::Program);
  if (!written) return std::unexpected(written.error());
  return copy;
}

IoResult<void> start_installer_copy(const std::filesystem::path& copy) {
  return os::start_installer(copy, {std::begin(kKeptInstallerSwitches), std::end(kKeptInstallerSwitches)});
}

IoResult<void> install_kept_update(const framework::ApplicationHandle& app, const std::filesystem::path& folder) {
  // Each file is read only up to its bound. The installer is checked against the configured key
  // before anything is copied or started.
  auto installer = os::read_regular_file(folder / kPendingInstaller, kMaxPendingInstallerBytes);
  if (!installer) return std::unexpected(installer.error());
  auto signature = read_utf8_file(folder / kPendingSignature, kMaxPendingSignatureBytes);
  if (!signature) return std::unexpected(signature.error());
  auto pubkey = configured_pubkey(app);
  if (!pubkey) return std::unexpected(pubkey.error());
  // Treats the bytes that were read as unsigned 8-bit values in place, for the verifier and the
  // copy writer.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(installer->data()), installer->size());
  // A signature that fails to verify ends the call here, so a pending.exe that does not match its
  // signature is never copied or started.
  if (auto verified = verify_minisign_base64(*pubkey, *signature, bytes); !verified) return verified;
  auto copy = write_installer_copy(bytes);
  if (!copy) return std::unexpected(copy.error());
  return start_installer_copy(*copy);
}

}  // namespace

IoResult<void> check_keepable(std::string_view version, std::string_view signature) {
  // Uses the same bounds the next launch reads with. A keep that passes here is never refused
  // there for its size.
  if (version.size() > kMaxPendingVersionBytes) {
    return io_error(IoErrorKind::InvalidData, fmt::format(fmt::runtime(kVersionTooLong), kMaxPendingVersionBytes));
  }
  if (signature.size() > kMaxPendingSignatureBytes) {
    return io_error(IoErrorKind::InvalidData, fmt::format(fmt::runtime(kSignatureTooLong), kMaxPendingSignatureBytes));
  }
  return {};
}

std::optional<std::filesystem::path> updates_dir(const framework::ApplicationHandle& app) {
  auto local = app.path().app_local_data_dir();
  if (!local) return std::nullopt;
  return *local / kUpdatesFolder;
}

void keep_update_for_next_launch(const framework::ApplicationHandle& app, std::string_view version,
                                 std::string_view signature, std::span<const std::uint8_t> installer) {
  const auto folder = updates_dir(app);
  if (!folder) return;
  // Removes the previous keep first, so that no file from an earlier release sits beside this one.
  remove_updates_folder(*folder);
  auto kept = write_keep(*folder, version, signature, installer);
  if (kept) return;
  write_updater_line(fmt::format(fmt::runtime(kCouldNotKeep), kept.error().text()));
  // After a failed write the partial folder is removed. The next launch then finds no version file
  // and starts nothing.
  remove_updates_folder(*folder);
}

bool resume_kept_update(const framework::ApplicationHandle& app) {
  const auto folder = updates_dir(app);
  if (!folder) return false;
  // An unreadable or missing version file ends the call and leaves the folder as it is.
  auto version_text = read_utf8_file(*folder / kPendingVersion, kMaxPendingVersionBytes);
  if (!version_text) return false;
  auto version = parse_pending_version(*version_text);
  // A version that does not parse, or one that is not newer than the running program, is deleted
  // so that it is not tried again.
  if (!version || !is_newer_version(*version, app.context().version)) {
    remove_updates_folder(*folder);
    return false;
  }
  auto installed = install_kept_update(app, *folder);
  // Removed whether or not the start succeeded. The installer runs from its temporary copy, so it
  // does not need this folder.
  remove_updates_folder(*folder);
  if (!installed) {
    write_updater_line(fmt::format(fmt::runtime(kKeptNotInstalled), installed.error().text()));
    return false;
  }
  // True tells the caller that an installer was started.
  return true;
}

}  // namespace vemtra::updater
