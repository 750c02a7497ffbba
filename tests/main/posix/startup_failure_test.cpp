// The failure tail of the start-up on a real application without a display
// (the dialog then returns at once): the exit request with code 1, an
// exception that escapes the steps reported like their own failure, and the
// direct exit with code 1 when the event loop no longer takes requests.
#include "main/startup.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <regex>
#include <system_error>
#include <vector>

#include "fixtures/scoped_env/scoped_env.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "support/uuid.hpp"

namespace vemtra {
namespace {

// A random suffix gives each built application its own identifier; value() assumes the UUID text
// was produced.
framework::FrameworkContext test_context() {
  return framework::FrameworkContext{"org.vemtra.test-" + new_uuid_v4_text().value(), {}};
}

// Both display variables are unset for each test's lifetime, so the failure dialog writes to
// standard error instead of waiting on a window.
class ReportStartupFailure : public ::testing::Test {
 protected:
  testing::ScopedEnvironmentVariable no_x_{"DISPLAY", std::nullopt};
  testing::ScopedEnvironmentVariable no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

// What an application whose setup runs `setup` ended with.
struct RunOutcome {
  // Stays -1 when the application could not be built.
  int code = -1;
  // One entry per ExitRequested event in order; an event may carry no code, hence optional.
  std::vector<std::optional<int>> exit_requests;
  std::string written;  // its standard error
};

// Builds an application whose setup runs the caller's code, runs it with standard error captured
// and records the return code, exit requests and output.
RunOutcome run_with_setup(std::function<void(const framework::ApplicationHandle&)> setup) {
  framework::Builder builder;
  // Setup itself always reports success, so any failure the run shows comes from what setup did.
  builder.setup([setup](const framework::ApplicationHandle& app) -> framework::FrameworkResult<void> {
    setup(app);
    return {};
  });
  auto app = builder.build(test_context());
  RunOutcome outcome;
  EXPECT_TRUE(app.has_value()) << app.error().text();
  // A failed build is already recorded as a test failure; the outcome keeps code -1 and capture
  // never starts.
  if (!app) return outcome;
  ::testing::internal::CaptureStderr();
  // run_return hands back the exit code instead of ending the test process, so the code can be
  // compared.
  outcome.code = app->run_return([&](const framework::ApplicationHandle&, framework::RunEvent& event) {
    if (event.kind() == framework::RunEvent::Kind::ExitRequested) outcome.exit_requests.push_back(event.exit_code());
  });
  outcome.written = ::testing::internal::GetCapturedStderr();
  return outcome;
}

// A reported failure must produce exactly one exit request with code 1, a return code of 1 and the
// heading, error text and advice in that order.
TEST_F(ReportStartupFailure, ShowsTheMessageAndAsksTheLoopToExitWithOne) {
  const RunOutcome run = run_with_setup([](const framework::ApplicationHandle& app) {
    report_startup_failure(app, IoError(IoErrorKind::Other, "The data folder is damaged."));
  });
  const std::string& written = run.written;
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.exit_requests, std::vector<std::optional<int>>{1});
  EXPECT_NE(written.find("Vemtra could not start.\n\nThe data folder is damaged.\n\nKeep the app data directory and "
                         "contact support if this continues."),
            std::string::npos)
      << written;
}

// Writes "released" to standard error when it goes, like a step's handle.
struct ReleaseWitness {
  ReleaseWitness() = default;
  // Not copyable, so one object writes "released" once.
  ReleaseWitness(const ReleaseWitness&) = delete;
  ReleaseWitness& operator=(const ReleaseWitness&) = delete;
  ~ReleaseWitness() {
    std::fputs("released\n", stderr);
    // Flushed at once so the line lands in the captured output before anything the failure handler
    // writes.
    std::fflush(stderr);
  }
};

// Three throw kinds: the standard text comes from what(), and a thrown non-exception falls back to
// kUnknownEscapedFailure.
TEST_F(ReportStartupFailure, AnExceptionThatEscapesTheStepsIsTheirFailureWithItsText) {
  const std::filesystem::filesystem_error file_system_error("cannot read", std::make_error_code(std::errc::io_error));
  const struct {
    const char* what;
    std::function<void()> raise;
    std::string text;
  } cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
      {"a file-system error", [&] { throw file_system_error; }, file_system_error.what()},
      {"not a std::exception", [] { throw 42; }, std::string(kUnknownEscapedFailure)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunOutcome run = run_with_setup([&c](const framework::ApplicationHandle& app) {
      run_startup_steps(app, [&c]() -> StartupResult<void> {
        // Lives in the step's scope, so unwinding from c.raise() destroys it.
        ReleaseWitness held;
        c.raise();
        return {};
      });
    });
    const std::string& written = run.written;
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.exit_requests, std::vector<std::optional<int>>{1});
    // If "released" were absent, find gives npos, the largest value, so the EXPECT_LT below fails
    // as well.
    const std::size_t released = written.find("released\n");
    const std::size_t shown =
        written.find("Vemtra could not start.\n\n" + c.text + "\n\nKeep the app data directory");
    EXPECT_NE(shown, std::string::npos) << written;
    // The step's locals must be released before the message is shown.
    EXPECT_LT(released, shown) << written;
  }
}

// The probe program runs the failure path with its loop already gone; the test checks the order of
// its output and its exit code.
TEST_F(ReportStartupFailure, WithTheLoopGoneCleansUpAndEndsTheProcessWithOne) {
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_STARTUP_FAILURE_PROBE);
  options.stderr_stream = os::Stdio::pipe();
  auto probe = os::spawn_process(options);
  ASSERT_TRUE(probe.has_value()) << probe.error().text();
  std::string written;
  std::byte buffer[4096];
  // Reading to end of file before waiting keeps the child from blocking on a full pipe; a read
  // error ends the loop like end of file.
  for (;;) {
    auto got = probe->stderr_pipe->read_some(buffer);
    if (!got || *got == 0) break;
    written.append(reinterpret_cast<const char*>(buffer), *got);
  }
  // A failed wait becomes -1, so it cannot pass as 1.
  EXPECT_EQ(probe->process.wait().value_or(-1), 1);
  // [\s\S] is used because . does not cross newlines here. The pattern requires "loop gone" first,
  // then the message, and "cleaned up" as the very last line.
  EXPECT_TRUE(std::regex_search(written, std::regex("loop gone\n[\\s\\S]*Vemtra could not start[\\s\\S]*cleaned up\n$")))
      << written;
}

}  // namespace
}  // namespace vemtra
