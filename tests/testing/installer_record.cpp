#include "testing/installer_record.hpp"

#include <thread>

#include "testing/temp_folder.hpp"

namespace vemtra::testing {

std::optional<std::string> wait_for_installer_record(const std::filesystem::path& record,
                                                     std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Under Wine the renamed record can be briefly unreadable while the
    // installer's handles close; every record holds at least one line.
    if (std::filesystem::exists(record)) {
      if (auto text = read_file(record); !text.empty()) return text;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace vemtra::testing
