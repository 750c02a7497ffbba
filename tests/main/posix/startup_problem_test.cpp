// The start-up problem dialog without a display: its caption and text reach
// standard error and the call returns.
#include "main/startup_problem.hpp"

#include <gtest/gtest.h>

#include "fixtures/scoped_env/scoped_env.hpp"

namespace vemtra {
namespace {

TEST(StartupProblem, WithoutADisplayWritesCaptionAndTextToStandardErrorAndReturns) {
  testing::ScopedEnvironmentVariable no_x("DISPLAY", std::nullopt);
  testing::ScopedEnvironmentVariable no_wayland("WAYLAND_DISPLAY", std::nullopt);
  const std::string text =
      "Vemtra could not start.\n\nSomething failed.\n\nKeep the app data directory and contact support if this "
      "continues.";
  ::testing::internal::CaptureStderr();
  show_startup_problem(text);
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "Vemtra \xe2\x80\x94 Startup problem\n" + text + "\n");
}

}  // namespace
}  // namespace vemtra
