/*
 * Checks that an IoError built from an operating-system code keeps its kind and code and ends its
 * text with " (os error N)", and that os::error_from_code puts the system's own message before
 * that suffix.
 */
#include "support/io_error.hpp"

#include <gtest/gtest.h>

#include "os/system_error.hpp"

namespace vemtra {
namespace {

TEST(IoError, OsErrorTextEndsWithTheCode) {
  const IoError e = IoError::from_os(IoErrorKind::NotFound, 2, "The system cannot find the file specified.");
  EXPECT_EQ(e.text(), "The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(e.kind(), IoErrorKind::NotFound);
  EXPECT_EQ(e.os_code(), 2);
}

TEST(IoError, SystemMessagesCarryTheirCodeAndKind) {
  const IoError e = os::error_from_code(2);  // ENOENT and ERROR_FILE_NOT_FOUND alike
  EXPECT_EQ(e.kind(), IoErrorKind::NotFound);
  EXPECT_TRUE(e.text().ends_with(" (os error 2)")) << e.text();
  EXPECT_GT(e.text().size(), std::string(" (os error 2)").size());
}

}  // namespace
}  // namespace vemtra
