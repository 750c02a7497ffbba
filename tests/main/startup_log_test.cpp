// startup.log lines appended in a real temporary data folder.
#include "main/startup_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/uuid.hpp"

namespace vemtra {
namespace {

// Each test gets a fresh folder under the system temp directory. The destructor removes the folder
// with everything in it, passing an error code so that a failed removal does not throw.
class StartupLog : public ::testing::Test {
 protected:
  StartupLog() : folder_(std::filesystem::temp_directory_path() / ("vemtra-test-" + new_uuid_v4_text().value())) {
    std::filesystem::create_directories(folder_);
  }
  ~StartupLog() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Reads startup.log whole in binary mode, so \r and \n bytes come back unchanged. A missing file
  // yields an empty string.
  std::string log_content() const {
    std::ifstream in(folder_ / "startup.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
};

TEST_F(StartupLog, EachMessageBecomesOneLineAsWritten) {
  struct Case {
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"", "\n"},
      {"Local server spawned with PID 42", "Local server spawned with PID 42\n"},
      {"two\nphysical lines", "two\nphysical lines\n"},
      {"  kept as is \r", "  kept as is \r\n"},
      {"caf\xC3\xA9", "caf\xC3\xA9\n"},
  };
  // The log is deleted before each case, so the content read is that one call's line. The line is
  // the message byte for byte, including embedded newlines, spaces and \r, followed by a single
  // "\n".
  for (const Case& c : cases) {
    std::filesystem::remove(folder_ / "startup.log");
    append_startup_log(folder_, c.message);
    EXPECT_EQ(log_content(), c.line) << c.message;
  }
}

TEST_F(StartupLog, LinesFollowEarlierContentInCallOrder) {
  std::ofstream(folder_ / "startup.log", std::ios::binary) << "from an earlier launch\n";
  append_startup_log(folder_, "first");
  append_startup_log(folder_, "second");
  EXPECT_EQ(log_content(), "from an earlier launch\nfirst\nsecond\n");
}

// Appending to a folder that does not exist writes nothing and does not create the folder.
TEST_F(StartupLog, MissingFolderIsNotCreated) {
  const auto missing = folder_ / "no-such-folder";
  append_startup_log(missing, "lost");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace vemtra
