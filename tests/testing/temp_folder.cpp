#include "testing/temp_folder.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "os/fs.hpp"
#include "os/path_text.hpp"
#include "support/uuid.hpp"

namespace vemtra::testing {
namespace {

// Windows canonical paths are verbatim ("\\?\C:\..."); tests start from the
// plain drive form that users see, and try the verbatim one on purpose.
std::filesystem::path plain_drive_form(const std::filesystem::path& path) {
  const std::string text = os::display_path(path);
  if (text.starts_with("\\\\?\\") && text.size() > 6 && text[5] == ':') {
    return os::path_from_utf8(text.substr(4));
  }
  return path;
}

// Deepest entries first, each tried once, links never followed. A file that
// some process still holds open stays listed as delete-pending on Windows
// (Wine 8 may keep a finished child's handles open), so the folders above it
// are left behind instead of making std::filesystem::remove_all spin for ever.
void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) {
    std::vector<std::filesystem::path> children;
    std::error_code listing;
    for (std::filesystem::directory_iterator it(path, listing), end; !listing && it != end; it.increment(listing)) {
      children.push_back(it->path());
    }
    for (const auto& child : children) remove_tree(child);
  }
  std::filesystem::remove(path, ignored);
}

}  // namespace

TempFolder::TempFolder() {
  // The canonical form, so that no link on the way spoils the strict path rules.
  auto base = os::canonical_path(std::filesystem::temp_directory_path());
  auto name = new_uuid_v4_text();
  if (!base || !name) throw std::runtime_error("no temporary folder");
  path_ = plain_drive_form(*base) / ("vemtra-test-" + *name);
  std::filesystem::create_directory(path_);
  // Whatever the umask: a probe that runs without root's rights must see inside.
  using std::filesystem::perms;
  std::filesystem::permissions(path_, perms::owner_all | perms::group_read | perms::group_exec |
                                          perms::others_read | perms::others_exec);
}

TempFolder::~TempFolder() {
  // Under Wine a process that a test killed and waited for, or a fake
  // installer that has just written its record, still holds its files and
  // working folder for a moment: try again until they are let go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    remove_tree(path_);
    std::error_code gone;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path_, gone))) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace vemtra::testing
