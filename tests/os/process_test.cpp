// Child processes started for real: arguments, environment, standard streams,
// working folder, exit codes, kill and the non-blocking wait.
#include "os/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "os/path_text.hpp"
#include "os/process_status.hpp"
#include "support/uuid.hpp"

namespace vemtra::os {
namespace {

#ifdef _WIN32
constexpr int kKilledExitCode = 1;  // TerminateProcess(process, 1)
// Windows environment names compare without regard to case, so of two changes whose names differ
// only in case, the later one decides the value the child sees.
constexpr bool kNamesIgnoreCase = true;
#else
// The test expects wait to report a child ended by signal 9 as 128 + 9, which is 137.
constexpr int kKilledExitCode = 128 + 9;  // ended by SIGKILL
constexpr bool kNamesIgnoreCase = false;
#endif

// Runs the helper program named by VEMTRA_CHILD_HELPER, with only stdout piped; stdin and stderr
// keep the ProcessOptions defaults.
ProcessOptions helper(std::vector<std::string> arguments) {
  ProcessOptions options;
  options.program = path_from_utf8(VEMTRA_CHILD_HELPER);
  options.arguments = std::move(arguments);
  options.stdout_stream = Stdio::pipe();
  return options;
}

// Reads until end of file; Windows text-mode line ends become "\n".
std::string read_all(File& file) {
  std::string text;
  std::byte buffer[4096];
  for (;;) {
    // A read error is treated like end of file, so the loop stops on either and returns what it
    // has so far.
    auto got = file.read_some(buffer);
    if (!got || *got == 0) break;
    text.append(reinterpret_cast<const char*>(buffer), *got);
  }
  // Removes every carriage return, including any inside the data, so the tests can compare against
  // plain "\n" text on every platform.
  std::erase(text, '\r');
  return text;
}

struct Finished {
  std::string output;
  int exit_code = -1;
};

// Reads all of stdout before waiting, so a child that writes more than the pipe holds is never
// left blocked while we wait for it to exit.
Finished run(const ProcessOptions& options) {
  auto spawned = spawn_process(options);
  if (!spawned) {
    ADD_FAILURE() << spawned.error().text();
    // On a failed spawn, the failure is recorded and the result has empty output and exit code -1.
    return {};
  }
  Finished finished;
  if (spawned->stdout_pipe) finished.output = read_all(*spawned->stdout_pipe);
  auto code = spawned->process.wait();
  EXPECT_TRUE(code.has_value());
  finished.exit_code = code.value_or(-1);
  return finished;
}

class TempFolder {
 public:
  // A fresh UUID in the name keeps concurrent tests from sharing or deleting each other's folder.
  TempFolder() : path_(std::filesystem::temp_directory_path() / ("vemtra-test-" + new_uuid_v4_text().value())) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(Process, ReportsTheExitCode) {
  // 255 is the largest code that still fits the 8 bits a POSIX exit status carries.
  for (const int code : {0, 1, 42, 255}) {
    EXPECT_EQ(run(helper({"exit", std::to_string(code)})).exit_code, code);
  }
}

TEST(Process, ArgumentsArriveUnchanged) {
  // Covers the cases that command-line quoting must survive: spaces, an empty argument, embedded
  // quotes, trailing and doubled backslashes before a quote, and a tab.
  const std::vector<std::string> arguments = {
      "plain", "with space", "", "quote\"inside", "trailing\\", "back\\\\slash \"mixed\"",
      "\\\"", "tab\there", "a\\b\\c", "ends with space ",
  };
  // The helper's "args" mode prints each later argument inside brackets on its own line, so an
  // empty argument and trailing spaces still show.
  std::vector<std::string> all{"args"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::string expected;
  for (const auto& a : arguments) expected += "[" + a + "]\n";
  const Finished finished = run(helper(all));
  EXPECT_EQ(finished.output, expected);
  EXPECT_EQ(finished.exit_code, 0);
}

TEST(Process, EnvironmentChangesApplyInOrderOnTopOfOurs) {
  ProcessOptions options = helper({"env", "VEMTRA_TEST_SET", "VEMTRA_TEST_REMOVED", "PATH", "VEMTRA_TEST_CASE"});
  // Changes apply in list order on top of this process's own environment. A later set replaces an
  // earlier one, and nullopt removes the variable. PATH is not touched, so it must arrive
  // unchanged.
  options.environment = {
      {"VEMTRA_TEST_SET", "first"},
      {"VEMTRA_TEST_REMOVED", "present"},
      {"VEMTRA_TEST_SET", "second value"},
      {"VEMTRA_TEST_REMOVED", std::nullopt},
      {"VEMTRA_TEST_CASE", "upper"},
      {"vemtra_test_case", "lower"},
  };
  const char* own_path = std::getenv("PATH");
  ASSERT_NE(own_path, nullptr);
  const std::string case_line = kNamesIgnoreCase ? "VEMTRA_TEST_CASE=lower\n" : "VEMTRA_TEST_CASE=upper\n";
  const std::string expected = "VEMTRA_TEST_SET=second value\nVEMTRA_TEST_REMOVED unset\nPATH=" +
                               std::string(own_path) + "\n" + case_line;
  EXPECT_EQ(run(options).output, expected);
}

TEST(Process, PathValuesReachTheChildAsTheirOwnText) {
  ProcessOptions options = helper({"env", "VEMTRA_TEST_PATH"});
  // The third member is a path value. The child receives the path's text, not the "replaced"
  // string.
  options.environment = {{"VEMTRA_TEST_PATH", "replaced", path_from_utf8("/some folder/data")}};
  EXPECT_EQ(run(options).output, "VEMTRA_TEST_PATH=/some folder/data\n");
}

TEST(Process, RemovingOneOfOurVariablesHidesItFromTheChild) {
  ProcessOptions options = helper({"env", "PATH"});
  // A nullopt change removes a variable the child would otherwise inherit from us.
  options.environment = {{"PATH", std::nullopt}};
  EXPECT_EQ(run(options).output, "PATH unset\n");
}

TEST(Process, NamesWithEqualsSignsOrNulsAreRefused) {
  // Each change is refused by spawn_process itself: a name containing '=', an empty name, a name
  // with a NUL, and a value or a path value with a NUL.
  for (const EnvironmentChange& change : std::vector<EnvironmentChange>{
           {"A=B", "x"},
           {"", "x"},
           {std::string("A\0B", 3), "x"},
           {"OK", std::string("x\0y", 3)},
           {"OK", std::nullopt, path_from_utf8(std::string("x\0y", 3))}}) {
    ProcessOptions options = helper({"exit", "0"});
    options.environment = {change};
    EXPECT_FALSE(spawn_process(options).has_value());
  }
  // An argument containing a NUL is refused in the same way.
  ProcessOptions options = helper({"args", std::string("x\0y", 3)});
  EXPECT_FALSE(spawn_process(options).has_value());
}

TEST(Process, StdinPipeReachesTheChild) {
  ProcessOptions options = helper({"echo"});
  options.stdin_stream = Stdio::pipe();
  auto spawned = spawn_process(options);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().text();
  ASSERT_TRUE(spawned->stdin_pipe && spawned->stdout_pipe);
  ASSERT_TRUE(spawned->stdin_pipe->write_all("first line\nsecond line\n").has_value());
  // Closing the pipe gives the echo child end of input. Without it, the child keeps reading and
  // read_all below never returns.
  spawned->stdin_pipe->close();
  EXPECT_EQ(read_all(*spawned->stdout_pipe), "first line\nsecond line\n");
  EXPECT_EQ(spawned->process.wait().value_or(-1), 0);
}

TEST(Process, NullStdinReadsAsEmpty) {
  // helper leaves stdin at its default, which the test name says is null, so echo sees end of
  // input at once.
  const Finished finished = run(helper({"echo"}));
  EXPECT_EQ(finished.output, "");
  EXPECT_EQ(finished.exit_code, 0);
}

TEST(Process, StderrGoesToItsOwnPipe) {
  ProcessOptions options = helper({"stderr", "to the error stream"});
  options.stderr_stream = Stdio::pipe();
  auto spawned = spawn_process(options);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().text();
  ASSERT_TRUE(spawned->stderr_pipe.has_value());
  // A stream that was not asked to be a pipe gets no pipe.
  EXPECT_FALSE(spawned->stdin_pipe.has_value());
  EXPECT_EQ(read_all(*spawned->stderr_pipe), "to the error stream\n");
  EXPECT_EQ(read_all(*spawned->stdout_pipe), "");
  EXPECT_EQ(spawned->process.wait().value_or(-1), 0);
}

TEST(Process, OutputCanGoToAFile) {
  TempFolder folder;
  const auto log = folder.path() / "out.log";
  {
    auto file = open_for_append(log);
    ASSERT_TRUE(file.has_value()) << file.error().text();
    ProcessOptions options = helper({"args", "into the file"});
    options.stdout_stream = Stdio::to_file(*file);
    // Both streams share one append-mode file.
    options.stderr_stream = Stdio::to_file(*file);
    EXPECT_EQ(run(options).exit_code, 0);
  }
  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  std::erase(content, '\r');
  EXPECT_EQ(content, "[into the file]\n");
}

TEST(Process, RunsInTheGivenFolder) {
  TempFolder folder;
  ProcessOptions options = helper({"cwd"});
  options.working_dir = folder.path();
  std::string printed = run(options).output;
  ASSERT_FALSE(printed.empty());
  // Drops the newline the helper prints after the folder.
  printed.pop_back();
  // Compares by filesystem identity, so a different spelling of the same folder still matches.
  EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(printed), folder.path())) << printed;
}

TEST(Process, MissingProgramIsNotFound) {
  TempFolder folder;
  ProcessOptions options = helper({});
  // A name inside a fresh, empty folder cannot exist.
  options.program = folder.path() / "no-such-program.exe";
  auto spawned = spawn_process(options);
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error().kind(), IoErrorKind::NotFound);
  // The error text must end with the system code in the form "(os error N)".
  EXPECT_TRUE(spawned.error().text().ends_with(")")) << spawned.error().text();
  EXPECT_NE(spawned.error().text().find("(os error "), std::string::npos);
}

TEST(Process, KillEndsARunningChild) {
  auto spawned = spawn_process(helper({"sleep", "60000"}));
  ASSERT_TRUE(spawned.has_value()) << spawned.error().text();
  const auto pid = static_cast<std::uint32_t>(spawned->process.pid());
  EXPECT_TRUE(is_process_running(pid));
  // try_wait succeeding with an empty optional means the child is still running.
  auto before = spawned->process.try_wait();
  ASSERT_TRUE(before.has_value());
  EXPECT_FALSE(before->has_value());

  EXPECT_TRUE(spawned->process.kill().has_value());
  EXPECT_EQ(spawned->process.wait().value_or(-1), kKilledExitCode);
  EXPECT_FALSE(is_process_running(pid));
  // Once ended, killing again counts as done and the code stays the same.
  EXPECT_TRUE(spawned->process.kill().has_value());
  // value_or(nullopt) turns a failed try_wait into "no code", which then fails the comparison.
  EXPECT_EQ(spawned->process.try_wait().value_or(std::nullopt), kKilledExitCode);
  EXPECT_EQ(spawned->process.wait().value_or(-1), kKilledExitCode);
}

TEST(Process, TryWaitSeesAnExitWithoutBlocking) {
  auto spawned = spawn_process(helper({"exit", "7"}));
  ASSERT_TRUE(spawned.has_value()) << spawned.error().text();
  std::optional<int> code;
  // Polls every 10 ms until try_wait reports the code.
  while (!code) {
    auto polled = spawned->process.try_wait();
    ASSERT_TRUE(polled.has_value()) << polled.error().text();
    code = *polled;
    if (!code) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(*code, 7);
  // Killing a child that has already ended counts as done.
  EXPECT_TRUE(spawned->process.kill().has_value());
  EXPECT_EQ(spawned->process.wait().value_or(-1), 7);
}

}  // namespace
}  // namespace vemtra::os
