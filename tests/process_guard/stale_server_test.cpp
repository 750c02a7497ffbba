#include "process_guard/stale_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/stale_servers/listener_owners.hpp"
#include "fixtures/stale_servers/role_processes.hpp"
#include "os/process.hpp"
#include "os/process_info.hpp"
#include "os/process_status.hpp"
#include "os/system_error.hpp"
#include "os/tcp_listener.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra {
namespace {

std::filesystem::path program_name(std::string name) {
  return std::filesystem::path(VEMTRA_STALE_SERVER_ROLES).extension() == ".exe" ? name + ".exe" : name;
}

// A port nothing listens on: bound once by the system, then released.
std::uint16_t free_port() { return *os::listen_on_loopback(0)->local_port(); }

// True once the system no longer opens the ended process `pid`; Wine lets
// go of one a moment after its end, Linux once it is reaped.
bool let_go_soon(std::uint32_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (os::open_process(pid, os::ProcessAccess::QueryOnly)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The parent test of the process `pid`, opened as the stop opens a candidate.
bool parent_runs(std::uint32_t pid, const std::filesystem::path& executable,
                 const ParentLookup& parent_of = os::parent_process_id) {
  auto candidate = os::open_process(pid, os::ProcessAccess::QueryWaitTerminate);
  return candidate && parent_runs_executable(*candidate, executable, parent_of);
}

// A parent lookup that names `parent` for every process.
ParentLookup naming(std::uint32_t parent) {
  return [parent](std::uint32_t) { return std::optional<std::uint32_t>(parent); };
}

std::optional<os::ProcessStartTime> start_time_of(std::uint32_t pid) {
  auto process = os::open_process(pid, os::ProcessAccess::QueryOnly);
  if (!process) return std::nullopt;
  return os::process_start_time(*process);
}

std::string owners_option(const std::vector<std::uint32_t>& pids) {
  std::string option = "owners=";
  for (const auto pid : pids) option += (option.back() == '=' ? "" : ",") + std::to_string(pid);
  return option;
}

// A test installation and its neighbours, all copies of the roles program.
class StaleServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = place("install" / program_name("vemtra"));
    node_ = place(std::filesystem::path("install") / "runtime" / program_name("node"));
    other_shell_ = place("other-shell" / program_name("launcher"));
    other_node_ = place(std::filesystem::path("other-install") / "runtime" / program_name("node"));
    port_ = free_port();
  }

  std::filesystem::path place(const std::filesystem::path& relative) {
    const auto path = folder_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(VEMTRA_STALE_SERVER_ROLES, path);
    return path;
  }

  // Runs the next launch's stop in a copy of the shell, as the shell would.
  std::string stop_from_shell(std::vector<std::string> options = {}) {
    std::vector<std::string> arguments = {"stop", std::to_string(port_), node_.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return processes_.start(shell_, std::move(arguments));
  }

  // The port's owner as the stop is to see it: the system's own table where
  // it reports owners, else the same table with the owner filled in.
  std::vector<std::string> owner_of_port(std::uint32_t pid) {
    if (testing::listener_owners_are_reported()) return {};
    return {owners_option({pid})};
  }

  bool still_runs(std::uint32_t pid) { return os::is_process_running(pid); }

  // A running copy of the shell that the system's clock shows as started
  // after `pid`; 0 when none came within a generous bound. The clock
  // counts in steps (Linux: clock ticks), so a copy started in the same
  // step is let go and another one started.
  std::uint32_t shell_started_after(std::uint32_t pid) {
    const auto earlier = start_time_of(pid);
    if (!earlier) return 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      if (processes_.start(shell_, {"listen", std::to_string(free_port())}) != "listening") return 0;
      const auto copy = processes_.last_started();
      if (const auto later = start_time_of(copy); later && *later > *earlier) return copy;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  }

  testing::TempFolder folder_;
  testing::RoleProcesses processes_;
  std::filesystem::path shell_, node_, other_shell_, other_node_;
  std::uint16_t port_ = 0;
};

// Who holds the saved port when the next launch looks.
enum class Holder {
  RuntimeOfAnotherProgram,  // this installation's runtime, started by another program
  RuntimeOfAnExitedShell,   // the same, started by this executable, which has exited
  RuntimeOfARunningShell,   // the same, started by a running instance of this executable
  RuntimeAtAnotherPath,     // another installation's runtime
  AnotherProgram,           // a listener that is no runtime at all
};

struct HolderCase {
  const char* what;
  Holder holder;
  bool stopped;
};

void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.what; }

class StaleServerStop : public StaleServerFixture, public ::testing::WithParamInterface<HolderCase> {
 protected:
  std::uint32_t start_holder(Holder holder) {
    switch (holder) {
      case Holder::RuntimeOfAnotherProgram: return processes_.host(other_shell_, node_, port_, "stay");
      case Holder::RuntimeOfAnExitedShell: return processes_.host(shell_, node_, port_, "leave");
      case Holder::RuntimeOfARunningShell: return processes_.host(shell_, node_, port_, "stay");
      case Holder::RuntimeAtAnotherPath: return processes_.host(other_shell_, other_node_, port_, "stay");
      case Holder::AnotherProgram: {
        const auto foreign = place("foreign" / program_name("listener"));
        EXPECT_EQ(processes_.start(foreign, {"listen", std::to_string(port_)}), "listening");
        return processes_.last_started();
      }
    }
    return 0;
  }
};

TEST_P(StaleServerStop, EndsOnlyThisInstallationsRuntimeWithoutARunningShell) {
  const HolderCase& c = GetParam();
  const std::uint32_t holder = start_holder(c.holder);
  ASSERT_NE(holder, 0u);
  // Wine lets go of an exited process a moment after its end.
  if (c.holder == Holder::RuntimeOfAnExitedShell) {
    ASSERT_TRUE(let_go_soon(processes_.last_shell())) << "the system still opens the exited shell";
  }
  EXPECT_EQ(stop_from_shell(owner_of_port(holder)), c.stopped ? "stopped yes" : "stopped no");
  EXPECT_EQ(still_runs(holder), !c.stopped);
  EXPECT_EQ(os::listen_on_loopback(port_).has_value(), c.stopped) << "the port is free again only once stopped";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, StaleServerStop,
    ::testing::Values(HolderCase{"this runtime started by another program", Holder::RuntimeOfAnotherProgram, true},
                      HolderCase{"this runtime whose shell has exited", Holder::RuntimeOfAnExitedShell, true},
                      HolderCase{"this runtime of a running shell", Holder::RuntimeOfARunningShell, false},
                      HolderCase{"the same runtime at another path", Holder::RuntimeAtAnotherPath, false},
                      HolderCase{"another program", Holder::AnotherProgram, false}));

TEST_F(StaleServerFixture, NothingListeningStopsNothing) {
  EXPECT_EQ(stop_from_shell(), "stopped no");
}

// The table still lists a runtime of this installation that has ended by the
// time the stop opens it.
TEST_F(StaleServerFixture, SkipsAListenerThatEndedAfterTheTableWasRead) {
  std::uint32_t ended = 0;
  {
    os::ProcessOptions options;
    options.program = node_;
    options.arguments = {"listen", "0"};
    options.stdout_stream = os::Stdio::pipe();
    auto runtime = os::spawn_process(options);
    ASSERT_TRUE(runtime) << runtime.error().text();
    ASSERT_EQ(testing::read_line(*runtime->stdout_pipe), "listening");
    ended = static_cast<std::uint32_t>(runtime->process.pid());
    ASSERT_TRUE(runtime->process.kill());
    ASSERT_TRUE(runtime->process.wait());
  }
  auto busy = os::listen_on_loopback(port_);
  ASSERT_TRUE(busy) << busy.error().text();
  ASSERT_TRUE(let_go_soon(ended)) << "the system still opens the ended process";
  EXPECT_EQ(stop_from_shell({owners_option({ended})}), "stopped no");
}

#ifdef _WIN32
constexpr long kTerminateRefused = 5;  // ERROR_ACCESS_DENIED
#else
constexpr long kTerminateRefused = 1;  // EPERM
#endif

TEST_F(StaleServerFixture, ARefusedTerminationEndsTheStopAtOnceWithTheSystemsText) {
  const auto first = processes_.host(other_shell_, node_, port_, "stay");
  const auto second = processes_.host(other_shell_, node_, free_port(), "stay");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(stop_from_shell({owners_option({first, second}), "refuse-terminate=" + std::to_string(kTerminateRefused)}),
            "error " + os::error_from_code(kTerminateRefused).text());
  EXPECT_TRUE(still_runs(first));
  EXPECT_TRUE(still_runs(second)) << "the candidate after the refused one was visited";
}

TEST_F(StaleServerFixture, ParentTestSparesOnlyAParentRunningTheExecutable) {
  const auto hosted = processes_.host(shell_, node_, port_, "stay");
  ASSERT_NE(hosted, 0u);
  const auto shell = processes_.last_shell();
  EXPECT_TRUE(parent_runs(hosted, shell_));
  EXPECT_TRUE(parent_runs(hosted, shell_, naming(shell))) << "the shell that started it, named by the stand-in";
  EXPECT_FALSE(parent_runs(hosted, other_shell_));
  EXPECT_FALSE(parent_runs(hosted, node_));

  const auto no_such_process = [](std::uint32_t) { return os::parent_process_id(0xFFFFFFF0u); };
  EXPECT_FALSE(parent_runs(hosted, shell_, no_such_process)) << "no parent found";

  const auto later = shell_started_after(hosted);
  ASSERT_NE(later, 0u) << "no copy of the shell started later by the system's clock";
  EXPECT_FALSE(parent_runs(hosted, shell_, naming(later))) << "a running copy started after it holds the parent's id";

  const auto orphan = processes_.host(shell_, other_node_, free_port(), "leave");
  ASSERT_NE(orphan, 0u);
  const auto exited = processes_.last_shell();
  ASSERT_TRUE(let_go_soon(exited)) << "the system still opens the exited shell";
  EXPECT_FALSE(parent_runs(orphan, shell_)) << "its parent has exited";
  EXPECT_FALSE(parent_runs(orphan, shell_, naming(exited))) << "the exited parent's id, as Windows keeps it";
}

// The shell that started a leftover server has exited and the system has
// given its id to a process started after the server: the stop must not
// take that process for the server's parent.
struct ReusedIdCase {
  const char* what;
  bool this_launch;  // else another running copy of the shell, started after the server
};

void PrintTo(const ReusedIdCase& c, std::ostream* out) { *out << c.what; }

class ReusedParentId : public StaleServerFixture, public ::testing::WithParamInterface<ReusedIdCase> {};

TEST_P(ReusedParentId, StopsTheServerOfTheExitedShell) {
  const auto leftover = processes_.host(shell_, node_, port_, "leave");
  ASSERT_NE(leftover, 0u);
  const auto later = shell_started_after(leftover);
  ASSERT_NE(later, 0u) << "no copy of the shell started later by the system's clock";
  std::vector<std::string> options = owner_of_port(leftover);
  options.push_back(GetParam().this_launch ? "parent=self" : "parent=" + std::to_string(later));
  EXPECT_EQ(stop_from_shell(options), "stopped yes");
  EXPECT_FALSE(still_runs(leftover));
  EXPECT_TRUE(os::listen_on_loopback(port_).has_value()) << "the port is free again";
}

INSTANTIATE_TEST_SUITE_P(Holders, ReusedParentId,
                         ::testing::Values(ReusedIdCase{"the id now belongs to this launch", true},
                                           ReusedIdCase{"the id now belongs to another running copy", false}));

TEST(SameFilePath, ComparesWhereLinksLead) {
  testing::TempFolder folder;
  testing::write_file(folder / "a.txt", "a");
  testing::write_file(folder / "b.txt", "a");
  std::filesystem::create_directory(folder / "sub");
  EXPECT_TRUE(same_file_path(folder / "a.txt", folder / "sub" / ".." / "a.txt"));
  EXPECT_FALSE(same_file_path(folder / "a.txt", folder / "b.txt"));
  EXPECT_FALSE(same_file_path(folder / "a.txt", folder / "missing.txt"));
  EXPECT_FALSE(same_file_path(folder / "missing.txt", folder / "missing.txt"));
}

}  // namespace
}  // namespace vemtra
