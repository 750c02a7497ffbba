// A test fixture: sends this process's standard error into a file for a
// scope, so that a test can watch what other threads write while they run.
#pragma once

#include <filesystem>
#include <string>

namespace vemtra::os::testing {

class StandardErrorCapture {
 public:
  // `file` is created or truncated; standard error goes back on destruction.
  explicit StandardErrorCapture(const std::filesystem::path& file);
  ~StandardErrorCapture();
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // Everything written so far.
  std::string text() const;

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace vemtra::os::testing
