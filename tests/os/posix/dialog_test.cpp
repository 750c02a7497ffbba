// The error dialog without a display: the text still reaches standard error
// and the call returns.
#include "os/dialog.hpp"

#include <gtest/gtest.h>

#include "fixtures/scoped_env/scoped_env.hpp"

namespace vemtra::os {
namespace {

// The two scoped variables clear DISPLAY and WAYLAND_DISPLAY only until the test ends. The caption
// carries UTF-8 bytes for an em dash, which must reach standard error unchanged.
TEST(ErrorDialog, WithoutADisplayWritesToStandardErrorAndReturns) {
  testing::ScopedEnvironmentVariable no_x("DISPLAY", std::nullopt);
  testing::ScopedEnvironmentVariable no_wayland("WAYLAND_DISPLAY", std::nullopt);
  ::testing::internal::CaptureStderr();
  show_error_dialog("Caption \xe2\x80\x94 here", "first line\nsecond line");
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("Caption \xe2\x80\x94 here"), std::string::npos) << written;
  EXPECT_NE(written.find("first line\nsecond line"), std::string::npos) << written;
}

TEST(ErrorDialog, ShowsTheTextUpToANul) {
  testing::ScopedEnvironmentVariable no_x("DISPLAY", std::nullopt);
  testing::ScopedEnvironmentVariable no_wayland("WAYLAND_DISPLAY", std::nullopt);
  ::testing::internal::CaptureStderr();
  // The explicit length of 12 keeps the NUL and "hidden" inside the view. Because "hidden" must
  // not appear, the text has to stop at the NUL.
  show_error_dialog("Caption", std::string_view("shown\0hidden", 12));
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("shown"), std::string::npos) << written;
  EXPECT_EQ(written.find("hidden"), std::string::npos) << written;
}

}  // namespace
}  // namespace vemtra::os
