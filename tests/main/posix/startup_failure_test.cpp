// The failure tail of the start-up on a real application without a display
// (the dialog then returns at once): the exit request with code 1, and the
// direct exit with code 1 when the event loop no longer takes requests.
#include "main/startup.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "fixtures/scoped_env/scoped_env.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "support/uuid.hpp"

namespace vemtra {
namespace {

framework::FrameworkContext test_context() {
  return framework::FrameworkContext{"org.vemtra.test-" + new_uuid_v4_text().value(), {}};
}

class ReportStartupFailure : public ::testing::Test {
 protected:
  testing::ScopedEnvironmentVariable no_x_{"DISPLAY", std::nullopt};
  testing::ScopedEnvironmentVariable no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(ReportStartupFailure, ShowsTheMessageAndAsksTheLoopToExitWithOne) {
  framework::Builder builder;
  builder.setup([](const framework::ApplicationHandle& app) -> framework::FrameworkResult<void> {
    report_startup_failure(app, IoError(IoErrorKind::Other, "The data folder is damaged."));
    return {};
  });
  auto app = builder.build(test_context());
  ASSERT_TRUE(app.has_value()) << app.error().text();
  std::vector<std::optional<int>> exit_requests;
  ::testing::internal::CaptureStderr();
  const int code = app->run_return([&](const framework::ApplicationHandle&, framework::RunEvent& event) {
    if (event.kind() == framework::RunEvent::Kind::ExitRequested) exit_requests.push_back(event.exit_code());
  });
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(exit_requests, std::vector<std::optional<int>>{1});
  EXPECT_NE(written.find("Vemtra could not start.\n\nThe data folder is damaged.\n\nKeep the app data directory and "
                         "contact support if this continues."),
            std::string::npos)
      << written;
}

TEST_F(ReportStartupFailure, WithTheLoopGoneCleansUpAndEndsTheProcessWithOne) {
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_STARTUP_FAILURE_PROBE);
  options.stderr_stream = os::Stdio::pipe();
  auto probe = os::spawn_process(options);
  ASSERT_TRUE(probe.has_value()) << probe.error().text();
  std::string written;
  std::byte buffer[4096];
  for (;;) {
    auto got = probe->stderr_pipe->read_some(buffer);
    if (!got || *got == 0) break;
    written.append(reinterpret_cast<const char*>(buffer), *got);
  }
  EXPECT_EQ(probe->process.wait().value_or(-1), 1);
  EXPECT_TRUE(std::regex_search(written, std::regex("loop gone\n[\\s\\S]*Vemtra could not start[\\s\\S]*cleaned up\n$")))
      << written;
}

}  // namespace
}  // namespace vemtra
