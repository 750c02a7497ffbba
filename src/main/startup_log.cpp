// startup.log: each line is appended as the message, then a line feed, with
// no time stamp; the folder is never created here.
#include "main/startup_log.hpp"

#include "os/file.hpp"

namespace vemtra {

inline constexpr std::string_view kStartupLogName = "startup.log";

void append_startup_log(const std::filesystem::path& folder, std::string_view message) {
  auto file = os::open_for_append(folder / kStartupLogName);
  if (!file) return;
  if (!file->write_all(message)) return;
  (void)file->write_all("\n");
}

}  // namespace vemtra
