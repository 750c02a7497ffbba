/*
 * Reserves the local server's loopback port. A port saved in server-port.txt in the data folder is
 * read and bound. Only when that file is missing is a random port bound and saved in a newly
 * created file. Every bind and save goes through PortCalls, so a test can replace them. When two
 * instances race to create the file, the one that loses closes its listener and binds the port the
 * other saved.
 */
#include "local_startup/port_reservation.hpp"

#include <array>
#include <fmt/format.h>

#include "main/startup_log.hpp"
#include "os/fs.hpp"
#include "os/path_text.hpp"
#include "support/text.hpp"
#include "support/uuid.hpp"

namespace vemtra::local_startup {
namespace {

// The file is read into a buffer one byte larger than this, so a held size of 17 shows the file is
// too long and parse_port_file refuses it.
constexpr std::size_t kPortFileLimit = 16;
// After this many random tries, bind_new_port asks the system for any free port with bind(0).
constexpr int kRandomPortTries = 64;
constexpr std::uint16_t kRandomPortBase = 20000;
// The remainder below the span is added to the base, giving 20000..31999; for example r = 12345
// gives 20000 + 345 = 20345.
constexpr std::uint16_t kRandomPortSpan = 12000;
// A saved port below this is refused as invalid, not bound.
constexpr std::uint32_t kLowestSavedPort = 1024;

// The {} is filled with the port in bind_saved_port; this text is chosen when the bind fails with
// PermissionDenied.
constexpr char kReservedAddressText[] =
    "Windows has reserved Vemtra's saved local address (127.0.0.1:{}) for another feature such as "
    "Hyper-V, WSL or Docker. Restart the computer and open Vemtra again. If it still does not open, "
    "run Command Prompt as administrator and enter:\n\nnet stop winnat\nnet start winnat\n\n"
    "The saved address and records have not been changed.";
// Chosen for every other kind of bind failure.
constexpr char kInUseText[] =
    "Vemtra cannot use its saved local address (127.0.0.1:{}) because another program is using it. "
    "Restart the computer and open Vemtra again. If it still does not open, contact support. "
    "The saved address and records have not been changed.";
// The {} is the data folder's display path.
constexpr char kPortFileUnreadable[] =
    "Vemtra could not read this installation's saved server-port.txt. Preserve vemtra.db, its "
    "sidecar files and the app data directory. Restore this installation only from a verified "
    "backup or contact support; do not reset its data.\n\nData folder: {}";

std::unexpected<IoError> invalid_saved_address() {
  return io_error(IoErrorKind::InvalidData, kInvalidSavedAddress);
}

// A port in 20000..31999 from the first two bytes of a fresh UUID.
IoResult<std::uint16_t> random_port() {
  auto uuid = new_uuid_v4();
  if (!uuid) return std::unexpected(uuid.error());
  // Element 0 is the low byte: 0x34 and 0x12 give 0x1234 = 4660, and 4660 % 12000 leaves 4660, so
  // the port is 24660.
  const std::uint16_t r = static_cast<std::uint16_t>((*uuid)[0] + 256 * (*uuid)[1]);
  return static_cast<std::uint16_t>(kRandomPortBase + r % kRandomPortSpan);
}

IoResult<PortReservation> bind_new_port(const PortCalls& calls) {
  for (int attempt = 0; attempt < kRandomPortTries; ++attempt) {
    auto port = random_port();
    // A UUID failure uses up the try; it does not end the search.
    if (!port) continue;
    // Any bind failure, whether the port is busy or not, moves on to the next try.
    if (auto listener = calls.bind(*port)) return listener;
  }
  // With port 0 the system chooses; its error, if any, is passed on unchanged.
  return calls.bind(0);
}

}  // namespace

IoResult<void> save_port(os::File& file, std::uint16_t port) {
  if (auto written = file.write_all(fmt::format("{}\n", port)); !written) return written;
  return file.flush_to_disk();
}

IoResult<std::uint16_t> parse_port_file(std::string_view content) {
  // The size is checked before trimming, so surrounding white space counts toward the 16 bytes.
  if (content.size() > kPortFileLimit || !is_valid_utf8(content)) return invalid_saved_address();
  const std::string_view digits = trim_white_space(content);
  if (digits.empty()) return invalid_saved_address();
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return invalid_saved_address();
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // The check after each digit keeps value from overflowing: "99999" is refused at its fifth
    // digit. Leading zeros are accepted, but "0080" gives 80 and fails the 1024 check.
    if (value > 65535) return invalid_saved_address();
  }
  if (value < kLowestSavedPort) return invalid_saved_address();
  return static_cast<std::uint16_t>(value);
}

IoResult<std::uint16_t> read_port_file(const std::filesystem::path& path) {
  auto file = os::open_for_read(path, os::LinkPolicy::Follow);
  if (!file) return std::unexpected(file.error());
  std::array<std::byte, kPortFileLimit + 1> buffer{};
  std::size_t held = 0;
  // Reading stops at end of file or once 17 bytes are held; the rest of a longer file is not read.
  while (held < buffer.size()) {
    auto got = file->read_some(std::span(buffer).subspan(held));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    held += *got;
  }
  file->close();
  // Open and read errors, NotFound among them, keep their kind, and reserve_port relies on that.
  return parse_port_file(std::string_view(reinterpret_cast<const char*>(buffer.data()), held));
}

IoResult<PortReservation> bind_saved_port(std::uint16_t port, const PortCalls& calls) {
  auto listener = calls.bind(port);
  if (listener) return listener;
  const IoErrorKind kind = listener.error().kind();
  // The bind error's kind is kept, and only the text is replaced.
  const char* text = kind == IoErrorKind::PermissionDenied ? kReservedAddressText : kInUseText;
  return io_error(kind, fmt::format(fmt::runtime(text), port));
}

IoResult<std::uint16_t> read_saved_port(const std::filesystem::path& data_dir) {
  return read_port_file(data_dir / kPortFileName);
}

IoResult<PortReservation> reserve_port(const std::filesystem::path& data_dir, const PortCalls& calls) {
  const std::filesystem::path path = data_dir / kPortFileName;
  auto saved = read_port_file(path);
  // A saved port is only ever bound, never replaced, even when the bind fails.
  if (saved) return bind_saved_port(*saved, calls);
  // An unreadable or invalid file stops here, so it is not overwritten by a new port.
  if (saved.error().kind() != IoErrorKind::NotFound) return std::unexpected(saved.error());

  auto listener = bind_new_port(calls);
  if (!listener) return std::unexpected(listener.error());
  // After bind(0) the chosen port is known only from the listener itself.
  auto port = listener->local_port();
  if (!port) return std::unexpected(port.error());

  // The listener stays bound while the file is created, so the port is held until it is saved.
  return claim_port_file(path, std::move(*listener), *port, calls);
}

IoResult<PortReservation> claim_port_file(const std::filesystem::path& path, PortReservation listener,
                                          std::uint16_t port, const PortCalls& calls) {
  // The create is exclusive: it fails with AlreadyExists when another instance made the file
  // first.
  auto file = os::create_new_for_write(path);
  if (!file) {
    if (file.error().kind() != IoErrorKind::AlreadyExists) return std::unexpected(file.error());
    // Another instance saved its port first: use that one.
    listener.close();
    auto theirs = read_port_file(path);
    if (!theirs) return std::unexpected(theirs.error());
    return bind_saved_port(*theirs, calls);
  }
  // When the save fails, the created file stays; the next launch reads it and stops rather than
  // choosing again.
  if (auto saved = calls.save(*file, port); !saved) return std::unexpected(saved.error());
  return listener;
}

IoResult<void> check_port_file_present(const std::filesystem::path& data_dir) {
  const auto status = os::read_entry_status(data_dir / kPortFileName);
  // This passes only when the entry's status can be read and it is neither a directory nor a
  // symbolic link. Any status error is reported as an unreadable file.
  if (status && !status->is_directory() && !status->is_symbolic_link()) return {};
  return io_error(IoErrorKind::InvalidData,
                  fmt::format(kPortFileUnreadable, os::display_path(data_dir)));
}

IoError saved_address_unavailable(const std::filesystem::path& data_dir, IoError error) {
  // The log gets the original text. The returned error keeps the kind and adds the data folder.
  append_startup_log(data_dir, fmt::format("Saved local address unavailable: {}", error.text()));
  return IoError(error.kind(), fmt::format("{}\n\nData folder: {}", error.text(), os::display_path(data_dir)));
}

}  // namespace vemtra::local_startup
