/*
 * Tests how a port is reserved at start-up: which contents of the saved port file parse_port_file
 * accepts or refuses, and how reserve_port binds a saved port again or picks, binds and saves a
 * new one. reserve_port takes PortCalls, whose bind and save members some tests replace to produce
 * failures the machine cannot be made to cause. Those errors are built from the system's own codes
 * through os::error_from_code. The failure tests check that a refused or failed reservation leaves
 * the port file as it was. claim_port_file, check_port_file_present and saved_address_unavailable
 * are called directly on files in a temporary folder.
 */
#include "local_startup/port_reservation.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <vector>

#include "os/path_text.hpp"
#include "os/system_error.hpp"
#include "testing/links.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra::local_startup {
namespace {

using testing::read_file;
using testing::write_file;

// A port nothing listens on: bound once by the system, then released.
std::uint16_t free_port() {
  // Port 0 lets the system pick. The listener closes when the function returns, so the port is
  // free afterwards, though another program could take it before the test binds it.
  auto listener = os::listen_on_loopback(0);
  EXPECT_TRUE(listener);
  return *listener->local_port();
}

TEST(PortFile, AcceptedForms) {
  // Surrounding white space is accepted, including CR LF, a tab and an ideographic space, and so
  // are leading zeros, as long as the content stays within the 16 bytes the comments mark.
  const std::pair<std::string, std::uint16_t> cases[] = {
      {"20000", 20000},         {"20000\n", 20000},     {"20000\r\n", 20000},
      {"  20000  ", 20000},     {"0020000", 20000},     {"\t1024\u3000", 1024},
      {"65535", 65535},         {"0000000000020000", 20000},  // 16 bytes
      {"000000000002000\n", 2000},
  };
  for (const auto& [content, port] : cases) {
    auto parsed = parse_port_file(content);
    ASSERT_TRUE(parsed) << ::testing::PrintToString(content) << ": " << parsed.error().text();
    EXPECT_EQ(*parsed, port);
  }
}

TEST(PortFile, RefusedForms) {
  // Refused: ports below 1024 or above 65535, a sign, an inner space, empty or blank content, a
  // byte-order mark, more than 16 bytes even when trimming would leave a valid port, letters,
  // hexadecimal, invalid UTF-8 and a number too large for any port.
  const std::string cases[] = {
      "1023",      "65536",  "+20000",      "-20000", "20 000", "", " \n\t",
      "\xef\xbb\xbf" "20000",                     // byte-order mark
      "0000000000000020000\n",                    // 17 bytes, valid when trimmed
      "00000000000020000\n",                      // 18 bytes
      "2000a",     "0x4e20", "20000\xff",  "\xc2\xa0\xc2", "99999999999999",
  };
  for (const auto& content : cases) {
    auto parsed = parse_port_file(content);
    ASSERT_FALSE(parsed) << ::testing::PrintToString(content);
    // Every refusal gets the same kind and the same text, whatever made the content invalid.
    EXPECT_EQ(parsed.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(parsed.error().text(), kInvalidSavedAddress);
  }
}

TEST(PortFile, RefusalLeavesTheFileUnchanged) {
  testing::TempFolder dir;
  const std::string contents[] = {"\xef\xbb\xbf" "20000\n", std::string(17, '0'), "1023\n", "65536",
                                  "+20000", "20 000"};
  for (const auto& content : contents) {
    // The same file name is written over on each pass, so each case starts from exactly its own
    // content.
    write_file(dir.path() / kPortFileName, content);
    auto reserved = reserve_port(dir.path());
    ASSERT_FALSE(reserved);
    EXPECT_EQ(reserved.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(reserved.error().text(), kInvalidSavedAddress);
    // Reading the file back byte for byte proves that reserve_port wrote nothing after the
    // refusal.
    EXPECT_EQ(read_file(dir.path() / kPortFileName), content);
  }
}

TEST(ReservePort, FreshInstallationSavesTheBoundPort) {
  testing::TempFolder dir;
  auto reserved = reserve_port(dir.path());
  ASSERT_TRUE(reserved) << reserved.error().text();
  // A fresh pick lies in 20000 to 31999 inclusive. It is saved as its decimal digits and a single
  // LF.
  const std::uint16_t port = *reserved->local_port();
  EXPECT_GE(port, 20000);
  EXPECT_LE(port, 31999);
  EXPECT_EQ(read_file(dir.path() / kPortFileName), std::to_string(port) + "\n");
  // The reservation really holds the port.
  auto second = os::listen_on_loopback(port);
  // Binding the same port while the reservation exists must fail as in use. This shows the
  // returned reservation still holds its socket.
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), IoErrorKind::AddrInUse);
}

TEST(ReservePort, SavedPortIsBoundAgain) {
  testing::TempFolder dir;
  const std::uint16_t port = free_port();
  // The saved line ends in CR LF. The last check shows the port is bound again without the file
  // being rewritten into the LF form.
  write_file(dir.path() / kPortFileName, std::to_string(port) + "\r\n");
  auto reserved = reserve_port(dir.path());
  ASSERT_TRUE(reserved) << reserved.error().text();
  EXPECT_EQ(*reserved->local_port(), port);
  EXPECT_EQ(read_file(dir.path() / kPortFileName), std::to_string(port) + "\r\n");
}

TEST(ReservePort, SavedPortInUseKeepsTheKindAndExplains) {
  testing::TempFolder dir;
  // holder keeps the port bound to the end of the test, so reserve_port's bind of the saved port
  // meets a port in use.
  auto holder = os::listen_on_loopback(0);
  ASSERT_TRUE(holder);
  const std::uint16_t port = *holder->local_port();
  write_file(dir.path() / kPortFileName, std::to_string(port) + "\n");
  auto reserved = reserve_port(dir.path());
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().kind(), IoErrorKind::AddrInUse);
  // The in-use text names the saved address with its port and says the saved address and records
  // are unchanged.
  EXPECT_EQ(reserved.error().text(),
            "Vemtra cannot use its saved local address (127.0.0.1:" + std::to_string(port) +
                ") because another program is using it. Restart the computer and open Vemtra again. "
                "If it still does not open, contact support. The saved address and records have not "
                "been changed.");
}

// The system's codes for the refusals that a test stands in for.
#ifdef _WIN32
constexpr long kAccessDenied = 10013;        // WSAEACCES
constexpr long kAddressUnavailable = 10049;  // WSAEADDRNOTAVAIL
constexpr long kAddressInUse = 10048;        // WSAEADDRINUSE
constexpr long kNoBufferSpace = 10055;       // WSAENOBUFS
constexpr long kDiskFull = 112;              // ERROR_DISK_FULL
#else
constexpr long kAccessDenied = EACCES;
constexpr long kAddressUnavailable = EADDRNOTAVAIL;
constexpr long kAddressInUse = EADDRINUSE;
constexpr long kNoBufferSpace = ENOBUFS;
constexpr long kDiskFull = ENOSPC;
#endif

// Builds a failed bind result whose kind and text come from os::error_from_code on a raw system
// code.
IoResult<PortReservation> refused(long code) { return std::unexpected(os::error_from_code(code)); }

// One refused bind of a saved port: the label for the case, the system code, and the kind and text
// reserve_port must return.
struct SavedPortRefusal {
  const char* what;
  long code;
  IoErrorKind kind;
  const char* text;
};

// Gives gtest the case's label as its printed value instead of a dump of the struct's bytes.
void PrintTo(const SavedPortRefusal& c, std::ostream* out) { *out << c.what; }

class SavedPortRefused : public ::testing::TestWithParam<SavedPortRefusal> {};

// No port of 1024 or above can be refused to root, nor reserved by Wine: the
// bind is stood in for, its error made from the system's own code.
TEST_P(SavedPortRefused, KeepsTheBindsKindAndExplains) {
  const SavedPortRefusal& c = GetParam();
  testing::TempFolder dir;
  write_file(dir.path() / kPortFileName, "20000\n");
  PortCalls calls;
  // Every bind returns the case's error, whatever port it is asked for.
  calls.bind = [&](std::uint16_t) { return refused(c.code); };
  auto reserved = reserve_port(dir.path(), calls);
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().kind(), c.kind);
  EXPECT_EQ(reserved.error().text(), c.text);
  // The saved port is not replaced after a refusal, even though a new port could have been picked.
  EXPECT_EQ(read_file(dir.path() / kPortFileName), "20000\n");
}

// Access denied keeps PermissionDenied and gets the system-reservation text. Address unavailable
// becomes Other but gets the same "another program" text as an address in use.
INSTANTIATE_TEST_SUITE_P(
    Refusals, SavedPortRefused,
    ::testing::Values(
        SavedPortRefusal{"reserved by the system", kAccessDenied, IoErrorKind::PermissionDenied,
                         "Windows has reserved Vemtra's saved local address (127.0.0.1:20000) for another feature "
                         "such as Hyper-V, WSL or Docker. Restart the computer and open Vemtra again. If it still "
                         "does not open, run Command Prompt as administrator and enter:\n\nnet stop winnat\nnet "
                         "start winnat\n\nThe saved address and records have not been changed."},
        SavedPortRefusal{"refused for another reason", kAddressUnavailable, IoErrorKind::Other,
                         "Vemtra cannot use its saved local address (127.0.0.1:20000) because another program is "
                         "using it. Restart the computer and open Vemtra again. If it still does not open, contact "
                         "support. The saved address and records have not been changed."}));

// system_pick_fails makes the final bind of port 0 fail too.
struct NewPortCase {
  const char* what;
  bool system_pick_fails;
};

void PrintTo(const NewPortCase& c, std::ostream* out) { *out << c.what; }

class NewPortAfterBusyTries : public ::testing::TestWithParam<NewPortCase> {};

// Every random port is refused as busy (the range cannot be filled on a
// shared machine); the system's pick is real unless it is refused too.
TEST_P(NewPortAfterBusyTries, AsksTheSystemForAnyPort) {
  const NewPortCase& c = GetParam();
  testing::TempFolder dir;
  std::vector<std::uint16_t> asked;
  PortCalls calls;
  // Records every port asked for. Any non-zero port is refused as in use, and port 0 fails or
  // really binds, according to the case.
  calls.bind = [&](std::uint16_t port) -> IoResult<PortReservation> {
    asked.push_back(port);
    if (port != 0) return refused(kAddressInUse);
    if (c.system_pick_fails) return refused(kNoBufferSpace);
    return os::listen_on_loopback(0);
  };
  auto reserved = reserve_port(dir.path(), calls);

  // 65 calls: 64 random tries, all inside 20000 to 31999, then one bind of port 0 that lets the
  // system pick any port.
  ASSERT_EQ(asked.size(), 65u);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_GE(asked[i], 20000);
    EXPECT_LE(asked[i], 31999);
  }
  EXPECT_EQ(asked.back(), 0);
  if (c.system_pick_fails) {
    ASSERT_FALSE(reserved);
    EXPECT_EQ(reserved.error().text(), os::error_from_code(kNoBufferSpace).text());
    // When even the system's pick fails, no port file is created.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kPortFileName));
  } else {
    ASSERT_TRUE(reserved) << reserved.error().text();
    const std::uint16_t port = *reserved->local_port();
    // The system's pick is saved even though it may lie outside 20000 to 31999.
    EXPECT_EQ(read_file(dir.path() / kPortFileName), std::to_string(port) + "\n");
    EXPECT_FALSE(os::listen_on_loopback(port)) << "the reservation holds the system's pick";
  }
}

INSTANTIATE_TEST_SUITE_P(Tries, NewPortAfterBusyTries,
                         ::testing::Values(NewPortCase{"the system's pick is saved", false},
                                           NewPortCase{"the system's pick fails too", true}));

// In both cases the replaced save writes through the real file and then returns a disk-full error.
struct SaveFailure {
  const char* what;
  bool whole_line_written;  // else the disk fills after the first digit
};

void PrintTo(const SaveFailure& c, std::ostream* out) { *out << c.what; }

class NewPortFileNotSaved : public ::testing::TestWithParam<SaveFailure> {};

// A disk cannot be made to fill or to fail its flush on demand: the save is
// stood in for, writing for real what would have reached the file.
TEST_P(NewPortFileNotSaved, ReturnsTheSystemsErrorAndLeavesTheFile) {
  const SaveFailure& c = GetParam();
  testing::TempFolder dir;
  std::uint16_t port = 0;
  PortCalls calls;
  // Records the bound port so the test can bind it afterwards, and writes what a real save would
  // have written before the disk filled or the flush failed.
  calls.save = [&](os::File& file, std::uint16_t bound) -> IoResult<void> {
    port = bound;
    const std::string line = std::to_string(bound) + "\n";
    if (auto written = file.write_all(c.whole_line_written ? line : line.substr(0, 1)); !written) return written;
    return std::unexpected(os::error_from_code(kDiskFull));
  };
  auto reserved = reserve_port(dir.path(), calls);
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().text(), os::error_from_code(kDiskFull).text());
  // A failed save must not leave the new port held.
  EXPECT_TRUE(os::listen_on_loopback(port)) << "the socket bound for the new port was closed";

  // The next launch meets the file as it was left.
  const std::string left = read_file(dir.path() / kPortFileName);
  auto next = reserve_port(dir.path());
  // A whole line parses and is bound again. A single digit parses to a number below 1024, so the
  // file is refused as invalid.
  if (c.whole_line_written) {
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_EQ(*next->local_port(), port);
  } else {
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().text(), kInvalidSavedAddress);
  }
  EXPECT_EQ(read_file(dir.path() / kPortFileName), left);
}

INSTANTIATE_TEST_SUITE_P(Saves, NewPortFileNotSaved,
                         ::testing::Values(SaveFailure{"the write fails part-way", false},
                                           SaveFailure{"the flush fails after the whole line", true}));

// A directory at the port file's name gives an error whose kind is not NotFound, and the directory
// is left in place.
TEST(ReservePort, PortFileThatIsADirectoryIsAnIoError) {
  testing::TempFolder dir;
  std::filesystem::create_directory(dir.path() / kPortFileName);
  auto reserved = reserve_port(dir.path());
  ASSERT_FALSE(reserved);
  EXPECT_NE(reserved.error().kind(), IoErrorKind::NotFound);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / kPortFileName));
}

TEST(ClaimPortFile, AnotherInstancesFileWins) {
  testing::TempFolder dir;
  const std::uint16_t theirs = free_port();
  write_file(dir.path() / kPortFileName, std::to_string(theirs) + "\n");
  auto mine = os::listen_on_loopback(0);
  ASSERT_TRUE(mine);
  const std::uint16_t my_port = *mine->local_port();
  // claim_port_file is given this instance's socket and port, but the file already names another
  // instance's port. That port wins, the file stays as written, and the socket passed in is
  // closed, so my_port can be bound again.
  auto claimed = claim_port_file(dir.path() / kPortFileName, std::move(*mine), my_port);
  ASSERT_TRUE(claimed) << claimed.error().text();
  EXPECT_EQ(*claimed->local_port(), theirs);
  EXPECT_EQ(read_file(dir.path() / kPortFileName), std::to_string(theirs) + "\n");
  // The socket bound for the new port was closed.
  EXPECT_TRUE(os::listen_on_loopback(my_port));
}

TEST(CheckPortFilePresent, RequiresAFileThatIsNoLink) {
  testing::TempFolder dir;
  const std::string expected =
      "Vemtra could not read this installation's saved server-port.txt. Preserve vemtra.db, its "
      "sidecar files and the app data directory. Restore this installation only from a verified "
      "backup or contact support; do not reset its data.\n\nData folder: " +
      os::display_path(dir.path());

  // A missing file and a directory in its place both get the same InvalidData text, which ends
  // with the data folder as os::display_path shows it.
  auto missing = check_port_file_present(dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(missing.error().text(), expected);

  std::filesystem::create_directory(dir.path() / kPortFileName);
  auto directory = check_port_file_present(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().text(), expected);
  std::filesystem::remove(dir.path() / kPortFileName);

  write_file(dir.path() / kPortFileName, "not even a port");
  // Any regular file passes, since only the file's presence and type are checked.
  EXPECT_TRUE(check_port_file_present(dir.path()));  // the content is not read here
}

TEST(CheckPortFilePresent, RefusesASymbolicLink) {
  testing::TempFolder dir;
  write_file(dir.path() / "elsewhere.txt", "20000\n");
  // The port file is made a link to a file holding a valid port, so only the link itself can be
  // the reason it is refused.
  VEMTRA_SYMLINK_OR_SKIP(dir.path() / "elsewhere.txt", dir.path() / kPortFileName, false);
  auto result = check_port_file_present(dir.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidData);
}

TEST(SavedAddressUnavailable, LogsAndAddsTheDataFolder) {
  testing::TempFolder dir;
  write_file(dir.path() / "startup.log", "earlier\n");
  // saved_address_unavailable keeps the kind of the cause and adds a blank line and the data
  // folder to its text. It also appends one line to startup.log after the lines already there.
  const IoError wrapped =
      saved_address_unavailable(dir.path(), IoError(IoErrorKind::AddrInUse, "the cause"));
  EXPECT_EQ(wrapped.kind(), IoErrorKind::AddrInUse);
  EXPECT_EQ(wrapped.text(), "the cause\n\nData folder: " + os::display_path(dir.path()));
  EXPECT_EQ(read_file(dir.path() / "startup.log"),
            "earlier\nSaved local address unavailable: the cause\n");
}

}  // namespace
}  // namespace vemtra::local_startup
