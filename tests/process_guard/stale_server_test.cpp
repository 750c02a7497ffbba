#include "process_guard/stale_server.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "os/process.hpp"
#include "os/process_info.hpp"
#include "os/tcp_listener.hpp"
#include "process_guard/listener_table.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra {
namespace {

constexpr char kNoListenerPids[] =
    "the system reports no owning process ids for listeners (Wine 8 gives 0 for every one)";

std::filesystem::path program_name(std::string name) {
  return std::filesystem::path(VEMTRA_STALE_SERVER_ROLES).extension() == ".exe" ? name + ".exe" : name;
}

bool listener_pids_are_reported() {
  auto listener = os::listen_on_loopback(0);
  auto rows = fetch_listener_table();
  if (!listener || !rows) return false;
  const auto pids = listener_pids_for_port(*rows, *listener->local_port());
  return pids.size() == 1 && pids[0] == os::current_process_id();
}

std::string read_line(os::File& out) {
  std::string line;
  std::byte c{};
  while (true) {
    auto got = out.read_some(std::span(&c, 1));
    if (!got || *got == 0 || static_cast<char>(c) == '\n') return line;
    if (static_cast<char>(c) != '\r') line += static_cast<char>(c);
  }
}

// A port nothing listens on: bound once by the system, then released.
std::uint16_t free_port() { return *os::listen_on_loopback(0)->local_port(); }

// Every process of a test, stopped when the test ends however it ends.
class Processes {
 public:
  ~Processes() {
    for (const auto pid : pids_) {
      if (auto p = os::open_process(pid, os::ProcessAccess::QueryWaitTerminate)) {
        (void)p->kill();
        os::wait_for_exit(*p, std::chrono::seconds(5));
      }
    }
    for (auto& child : children_) {
      (void)child.process.kill();
      (void)child.process.wait();
    }
  }

  // Starts a copy of the roles program and returns its first output line.
  std::string start(const std::filesystem::path& program, std::vector<std::string> arguments) {
    os::ProcessOptions options;
    options.program = program;
    options.arguments = std::move(arguments);
    options.stdout_stream = os::Stdio::pipe();
    auto spawned = os::spawn_process(options);
    EXPECT_TRUE(spawned) << spawned.error().text();
    if (!spawned) return {};
    const std::string line = read_line(*spawned->stdout_pipe);
    children_.push_back(std::move(*spawned));
    return line;
  }

  // Starts a shell copy that hosts a server; returns the server's pid.
  std::uint32_t host(const std::filesystem::path& shell, const std::filesystem::path& runtime,
                     std::uint16_t port, const char* mode) {
    const std::string line = start(shell, {"host", runtime.string(), std::to_string(port), mode});
    EXPECT_TRUE(line.starts_with("server ")) << line;
    const auto pid = static_cast<std::uint32_t>(std::stoul(line.substr(7)));
    pids_.push_back(pid);
    if (std::string_view(mode) == "leave") {
      // Gone for good: a handle kept open would keep it findable on Windows.
      (void)children_.back().process.wait();
      children_.pop_back();
    }
    return pid;
  }

 private:
  std::vector<os::SpawnedProcess> children_;
  std::vector<std::uint32_t> pids_;
};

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
  std::string stop_from_shell() {
    return processes_.start(shell_, {"stop", std::to_string(port_), node_.string()});
  }

  bool still_runs(std::uint32_t pid) {
    auto p = os::open_process(pid, os::ProcessAccess::QueryOnly);
    if (!p) return false;
    return os::process_image_path(*p).has_value();
  }

  testing::TempFolder folder_;
  Processes processes_;
  std::filesystem::path shell_, node_, other_shell_, other_node_;
  std::uint16_t port_ = 0;
};

class StaleServerStop : public StaleServerFixture {
 protected:
  void SetUp() override {
    if (!listener_pids_are_reported()) GTEST_SKIP() << kNoListenerPids;
    StaleServerFixture::SetUp();
  }
};

TEST_F(StaleServerStop, StopsThisInstallationsRuntimeStartedByAnotherProgram) {
  const auto server = processes_.host(other_shell_, node_, port_, "stay");
  EXPECT_EQ(stop_from_shell(), "stopped yes");
  EXPECT_FALSE(still_runs(server));
  EXPECT_TRUE(os::listen_on_loopback(port_)) << "the port is free again";
}

TEST_F(StaleServerStop, StopsARuntimeWhoseShellHasExited) {
  const auto server = processes_.host(shell_, node_, port_, "leave");
  EXPECT_EQ(stop_from_shell(), "stopped yes");
  EXPECT_FALSE(still_runs(server));
}

TEST_F(StaleServerStop, SparesTheServerOfARunningInstanceOfThisExecutable) {
  const auto server = processes_.host(shell_, node_, port_, "stay");
  EXPECT_EQ(stop_from_shell(), "stopped no");
  EXPECT_TRUE(still_runs(server));
}

TEST_F(StaleServerStop, NeverTouchesAnotherProgramListeningOnThePort) {
  const auto foreign = place("foreign" / program_name("listener"));
  EXPECT_EQ(processes_.start(foreign, {"listen", std::to_string(port_)}), "listening");
  EXPECT_EQ(stop_from_shell(), "stopped no");
  EXPECT_FALSE(os::listen_on_loopback(port_)) << "the foreign listener still holds the port";
}

TEST_F(StaleServerStop, NeverTouchesTheSameRuntimeAtAnotherPath) {
  const auto server = processes_.host(other_shell_, other_node_, port_, "stay");
  EXPECT_EQ(stop_from_shell(), "stopped no");
  EXPECT_TRUE(still_runs(server));
}

TEST_F(StaleServerFixture, NothingListeningStopsNothing) {
  EXPECT_EQ(stop_from_shell(), "stopped no");
}

TEST_F(StaleServerFixture, ParentTestSparesOnlyAParentRunningTheExecutable) {
  const auto hosted = processes_.host(shell_, node_, port_, "stay");
  EXPECT_TRUE(parent_runs_executable(hosted, shell_));
  EXPECT_FALSE(parent_runs_executable(hosted, other_shell_));
  EXPECT_FALSE(parent_runs_executable(hosted, node_));

  EXPECT_FALSE(parent_runs_executable(0xFFFFFFF0u, shell_)) << "no such process";

  const auto orphan = processes_.host(shell_, other_node_, free_port(), "leave");
  const auto parent = os::parent_process_id(orphan);
  if (parent && os::open_process(*parent, os::ProcessAccess::QueryOnly)) {
    GTEST_SKIP() << "this system keeps an exited parent openable while its child runs (Wine 8)";
  }
  EXPECT_FALSE(parent_runs_executable(orphan, shell_)) << "its parent has exited";
}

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
