// The failure tail of the start-up on a real application without a display
// (the dialog then returns at once): the exit request with code 1, and the
// direct exit with code 1 when the event loop no longer takes requests.
#include "main/startup.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "fixtures/scoped_env/scoped_env.hpp"
#include "support/uuid.hpp"

namespace vemtra {
namespace {

framework::FrameworkContext test_context() {
  return framework::FrameworkContext{"org.vemtra.test-" + new_uuid_v4_text().value(), {}};
}

class CleanupWitness final : public framework::Plugin {
 public:
  std::string_view name() const override { return "cleanup-witness"; }
  framework::FrameworkResult<void> initialize(const framework::ApplicationHandle&) override { return {}; }
  void on_cleanup() override { std::fputs("cleaned up\n", stderr); }
};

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
  EXPECT_EXIT(
      {
        framework::Builder builder;
        builder.plugin(std::make_unique<CleanupWitness>());
        auto app = builder.build(test_context());
        if (!app) std::_Exit(99);
        (void)app->handle().exit(0);
        (void)app->run_return(nullptr);
        std::fputs("loop gone\n", stderr);
        report_startup_failure(app->handle(), IoError(IoErrorKind::Other, "The data folder is damaged."));
        std::_Exit(98);
      },
      ::testing::ExitedWithCode(1), "loop gone\n(.|\n)*Vemtra could not start(.|\n)*cleaned up\n");
}

}  // namespace
}  // namespace vemtra
