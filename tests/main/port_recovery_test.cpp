// The saved port's one recovery against real processes: copies of the roles
// program play this installation's stale runtime and another program that
// holds the port. This test program is the shell that recovers.
#include "main/port_recovery.hpp"

#include <gtest/gtest.h>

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

class PortRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_dir_);
    port_ = *os::listen_on_loopback(0)->local_port();
    testing::write_file(data_dir_ / "server-port.txt", std::to_string(port_) + "\n");
  }

  fs::path place(const fs::path& relative) {
    const fs::path path = folder_ / relative;
    fs::create_directories(path.parent_path());
    fs::copy_file(VEMTRA_STALE_SERVER_ROLES, path);
    return path;
  }

  // The system's own table where it reports owners, else the same table
  // with the port's owner filled in.
  StaleServerCalls owner_of_port(std::uint32_t pid) const {
    StaleServerCalls calls;
    if (!testing::listener_owners_are_reported()) calls.listener_table = testing::TableWithOwners(port_, {pid});
    return calls;
  }

  std::string startup_log() const { return testing::read_file(data_dir_ / "startup.log"); }

  testing::TempFolder folder_;
  testing::RoleProcesses processes_;
  const fs::path data_dir_ = folder_ / "data";
  const fs::path node_ = place(fs::path("install") / "runtime" / ("node" + extension()));
  std::uint16_t port_ = 0;

 private:
  static std::string extension() { return fs::path(VEMTRA_STALE_SERVER_ROLES).extension().string(); }
};

TEST_F(PortRecovery, StopsAStaleServerOfThisInstallationLogsItAndReservesThePortAgain) {
  const auto stale = processes_.host(place("launcher" / fs::path(VEMTRA_STALE_SERVER_ROLES).filename()), node_,
                                     port_, "stay");
  ASSERT_NE(stale, 0u);
  auto reserved = reserve_port_with_recovery(data_dir_, node_, owner_of_port(stale));
  ASSERT_TRUE(reserved) << reserved.error().text();
  EXPECT_EQ(*reserved->local_port(), port_);
  EXPECT_FALSE(os::is_process_running(stale));
  EXPECT_EQ(startup_log(), "Stopped a local server left behind by an earlier session\n");
}

TEST_F(PortRecovery, LeavesAnotherProgramAloneAndExplainsTheFirstRefusal) {
  const auto foreign = place("foreign" / fs::path(VEMTRA_STALE_SERVER_ROLES).filename());
  ASSERT_EQ(processes_.start(foreign, {"listen", std::to_string(port_)}), "listening");
  const auto holder = processes_.last_started();
  auto reserved = reserve_port_with_recovery(data_dir_, node_, owner_of_port(holder));
  ASSERT_FALSE(reserved);
  const std::string in_use = "Vemtra cannot use its saved local address (127.0.0.1:" + std::to_string(port_) +
                             ") because another program is using it. Restart the computer and open Vemtra again. "
                             "If it still does not open, contact support. The saved address and records have not "
                             "been changed.";
  EXPECT_EQ(reserved.error().kind(), IoErrorKind::AddrInUse);
  EXPECT_EQ(reserved.error().text(), in_use + "\n\nData folder: " + os::display_path(data_dir_));
  EXPECT_EQ(startup_log(), "Saved local address unavailable: " + in_use + "\n");
  EXPECT_TRUE(os::is_process_running(holder));
}

}  // namespace
}  // namespace vemtra
