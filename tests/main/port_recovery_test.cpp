// The saved port's one recovery against real processes: copies of the roles
// program play this installation's stale runtime and another program that
// holds the port. This test program is the shell that recovers.
#include "main/port_recovery.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "fixtures/stale_servers/listener_owners.hpp"
#include "fixtures/stale_servers/role_processes.hpp"
#include "os/path_text.hpp"
#include "os/process_status.hpp"
#include "os/tcp_listener.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra {
namespace {

namespace fs = std::filesystem;

// Fixture for the recovery tests. Each test gets a temporary folder holding a data folder whose
// server-port.txt names a loopback port, a copy of the roles program standing as this
// installation's runtime, and a path for a launcher copy. The members are initialised in
// declaration order, so folder_ must come before data_dir_, node_ and launcher_; node_ calls
// place() during construction.
class PortRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_dir_);
    // Binding port 0 lets the system pick a free port. The listener only lives until the end of
    // this expression, so the number is known but nothing holds the port afterwards. Both
    // dereferences assume the bind and the port query succeed.
    port_ = *os::listen_on_loopback(0)->local_port();
    // The port is saved in the same number-plus-newline form the tests restore before each table
    // case, so recovery reads a real, reachable port.
    testing::write_file(data_dir_ / "server-port.txt", std::to_string(port_) + "\n");
  }

  // Creates any missing parent folders and then copies the roles program there. Copying onto an
  // existing file fails, which is why host_stale_server checks first.
  fs::path place(const fs::path& relative) {
    const fs::path path = folder_ / relative;
    fs::create_directories(path.parent_path());
    fs::copy_file(VEMTRA_STALE_SERVER_ROLES, path);
    return path;
  }

  // The system's own table where it reports owners, else the same table
  // with the port's owner filled in.
  PortRecoveryCalls owner_of_port(std::uint32_t pid) const {
    // Where the system reports listener owners, the default table is left in place so recovery
    // reads the real one. Otherwise recovery gets a table naming pid as the owner of port_, so it
    // can still identify who holds the port.
    PortRecoveryCalls calls;
    if (!testing::listener_owners_are_reported()) {
      calls.stale_server.listener_table = testing::TableWithOwners(port_, {pid});
    }
    return calls;
  }

  // A server of this installation on the saved port, whose launcher stays.
  std::uint32_t host_stale_server(testing::RoleProcesses& processes) {
    // The launcher is placed only once per fixture. The table test hosts one server per case, and
    // a second copy onto the same path would fail.
    if (!fs::exists(launcher_)) place(launcher_.lexically_relative(folder_.path()));
    // Returns the hosted server's pid; callers treat 0 as a failure to host.
    return processes.host(launcher_, node_, port_, "stay");
  }

  // This must match recovery's wording byte for byte, because the tests compare the whole error
  // text and the log line built from it.
  std::string in_use_text() const {
    return "Vemtra cannot use its saved local address (127.0.0.1:" + std::to_string(port_) +
           ") because another program is using it. Restart the computer and open Vemtra again. If it still does "
           "not open, contact support. The saved address and records have not been changed.";
  }

  std::string startup_log() const { return testing::read_file(data_dir_ / "startup.log"); }

  testing::TempFolder folder_;
  // Declared after folder_, so it is destroyed before the temporary folder is.
  testing::RoleProcesses processes_;
  const fs::path data_dir_ = folder_ / "data";
  // The copy keeps the roles program's own extension, so it stays runnable under the runtime name
  // recovery treats as this installation's.
  const fs::path node_ = place(fs::path("install") / "runtime" / ("node" + extension()));
  // Only a path at construction; the file itself is placed on demand by host_stale_server.
  const fs::path launcher_ = folder_ / "launcher" / fs::path(VEMTRA_STALE_SERVER_ROLES).filename();
  std::uint16_t port_ = 0;

 private:
  // Static so the node_ initializer can call it while the object is still being constructed.
  static std::string extension() { return fs::path(VEMTRA_STALE_SERVER_ROLES).extension().string(); }
};

TEST_F(PortRecovery, StopsAStaleServerOfThisInstallationLogsItAndReservesThePortAgain) {
  const auto stale = host_stale_server(processes_);
  ASSERT_NE(stale, 0u);
  // First attempt is refused because the stale server holds the port; recovery stops it, tries
  // again and must get the same port.
  auto reserved = reserve_port_with_recovery(data_dir_, node_, owner_of_port(stale));
  ASSERT_TRUE(reserved) << reserved.error().text();
  // The reservation stays on the saved port; recovery does not pick a new one.
  EXPECT_EQ(*reserved->local_port(), port_);
  EXPECT_FALSE(os::is_process_running(stale));
  EXPECT_EQ(startup_log(), "Stopped a local server left behind by an earlier session\n");
}

// The holder is a copy outside the install folder, so it is not this installation's runtime.
TEST_F(PortRecovery, LeavesAnotherProgramAloneAndExplainsTheFirstRefusal) {
  const auto foreign = place("foreign" / fs::path(VEMTRA_STALE_SERVER_ROLES).filename());
  // Waiting for the "listening" reply means the port is really held before recovery runs.
  ASSERT_EQ(processes_.start(foreign, {"listen", std::to_string(port_)}), "listening");
  const auto holder = processes_.last_started();
  auto reserved = reserve_port_with_recovery(data_dir_, node_, owner_of_port(holder));
  ASSERT_FALSE(reserved);
  const std::string in_use = in_use_text();
  EXPECT_EQ(reserved.error().kind(), IoErrorKind::AddrInUse);
  // The error is the in-use text, a blank line, then the data folder's display path; the log keeps
  // only the in-use text.
  EXPECT_EQ(reserved.error().text(), in_use + "\n\nData folder: " + os::display_path(data_dir_));
  EXPECT_EQ(startup_log(), "Saved local address unavailable: " + in_use + "\n");
  // A program that is not this installation's is never stopped.
  EXPECT_TRUE(os::is_process_running(holder));
}

// A stale server of this installation holds the port in every case; which
// refusal is explained, and whether it was stopped, depends on how the
// recovery's steps fare.
TEST_F(PortRecovery, ExplainsTheFirstRefusalUnlessAStaleServerWasStoppedAndTheSecondAttemptFailed) {
  namespace ls = local_startup;
  using Reserve = std::function<IoResult<ls::PortReservation>(const fs::path& data_dir, int attempt)>;
  const std::string reserved_text = "The system has reserved this address for another feature.";
  // Ignores the attempt number and reserves normally.
  const Reserve real = [](const fs::path& data_dir, int) { return ls::reserve_port(data_dir); };
  // Builds a reserve that fails with PermissionDenied and reserved_text only on attempt
  // refused_attempt and reserves normally on every other attempt.
  const auto refused_at = [&](int refused_attempt) -> Reserve {
    return [=](const fs::path& data_dir, int attempt) -> IoResult<ls::PortReservation> {
      if (attempt == refused_attempt) return io_error(IoErrorKind::PermissionDenied, reserved_text);
      return ls::reserve_port(data_dir);
    };
  };
  // Each case fixes the expected error kind and text. stopped also decides whether the log starts
  // with the stop line and whether a second attempt is made (2 attempts when stopped, else 1).
  struct Case {
    const char* what;
    Reserve reserve;
    bool stop_fails;
    IoErrorKind kind;
    std::optional<std::string> explained;  // none: the in-use text of the first attempt
    bool stopped;
  };
  const Case cases[] = {
      {"the second attempt is refused after the stop", refused_at(2), false, IoErrorKind::PermissionDenied,
       reserved_text, true},
      {"the stop fails", real, true, IoErrorKind::AddrInUse, std::nullopt, false},
      {"the first refusal is not address in use", refused_at(1), false, IoErrorKind::PermissionDenied,
       reserved_text, false},
      {"the saved port no longer reads",
       [&](const fs::path& data_dir, int attempt) {
         // Attempt 1 reserves for real first, so it is refused with AddrInUse. Only then is the
         // port file spoiled, so a later read of the saved port finds "not a port" and no stop
         // happens.
         auto reserved = ls::reserve_port(data_dir);
         if (attempt == 1) testing::write_file(data_dir / "server-port.txt", "not a port\n");
         return reserved;
       },
       false, IoErrorKind::AddrInUse, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restored every case because the last case spoils the port file.
    testing::write_file(data_dir_ / "server-port.txt", std::to_string(port_) + "\n");
    // Removed so startup_log() holds only this case's lines.
    std::filesystem::remove(data_dir_ / "startup.log");
    testing::RoleProcesses processes;  // a server that was spared ends with the case
    const auto stale = host_stale_server(processes);
    ASSERT_NE(stale, 0u);
    // Counts calls; the pre-increment numbers the first attempt 1, matching refused_at.
    PortRecoveryCalls calls = owner_of_port(stale);
    int attempts = 0;
    calls.reserve_port = [&](const fs::path& data_dir) { return c.reserve(data_dir, ++attempts); };
    if (c.stop_fails) {
      // Replaces only the stop; the stale server keeps running and the first in-use refusal is
      // what gets explained.
      calls.stale_server.terminate = [](os::Process&) -> IoResult<void> {
        return io_error(IoErrorKind::PermissionDenied, "Access is denied. (os error 5)");
      };
    }
    auto reserved = reserve_port_with_recovery(data_dir_, node_, calls);
    ASSERT_FALSE(reserved);
    const std::string explained = c.explained.value_or(in_use_text());
    EXPECT_EQ(reserved.error().kind(), c.kind);
    EXPECT_EQ(reserved.error().text(), explained + "\n\nData folder: " + os::display_path(data_dir_));
    EXPECT_EQ(startup_log(), std::string(c.stopped ? "Stopped a local server left behind by an earlier session\n" : "") +
                                 "Saved local address unavailable: " + explained + "\n");
    // A second reservation attempt happens only after a successful stop.
    EXPECT_EQ(attempts, c.stopped ? 2 : 1);
    // A stale server that was not stopped must still be alive here; it ends with the local
    // processes object.
    EXPECT_EQ(os::is_process_running(stale), !c.stopped);
  }
}

}  // namespace
}  // namespace vemtra
