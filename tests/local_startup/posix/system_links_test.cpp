// The data folder under links of the system's own layout, as ostree systems
// make /home a link to var/home: such a link is followed; a link the user
// could have made, or one at or below the user's data home, is not. The
// tests run as root, so the checks run in a child as an ordinary user, who
// owns the folders; root itself could have made any link.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>

#include "fixtures/scoped_env/scoped_env.hpp"
#include "local_startup/data_dir_preparation.hpp"
#include "local_startup/data_path_checks.hpp"
#include "local_startup/expected_texts.hpp"
#include "os/testing/other_user.hpp"
#include "testing/temp_folder.hpp"
#include "testing/tree_snapshot.hpp"

namespace vemtra::local_startup {
namespace {

namespace fs = std::filesystem;
using os::testing::kOrdinaryUser;
using os::testing::kRootUser;

// The layout below the test's folder: the user's data home is always
// home/u/.local/share, the data folder id/data inside it.
struct LayoutCase {
  const char* what;
  std::function<void(const fs::path& root)> make;
  bool accepted;
  const char* made_at = "";  // where the data folder then really is
  bool checked_by_root = false;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.what; }

void link(const fs::path& target, const fs::path& at, std::uint32_t owner) {
  fs::create_symlink(target, at);
  auto owned = os::testing::set_owner(at, owner);
  ASSERT_TRUE(owned) << owned.error().text();
}

void folders(const fs::path& path) { fs::create_directories(path); }

// Every folder of the layout is the user's own, as a home folder is; the
// links keep the owners they were given.
void give_folders_to_the_user(const fs::path& root) {
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || !it->is_directory()) continue;
    auto owned = os::testing::set_owner(it->path(), kOrdinaryUser);
    ASSERT_TRUE(owned) << owned.error().text();
  }
}

// Runs the probe as the ordinary user, or as root for a case that asks.
bool run_as(bool root, const std::function<bool()>& probe) {
  if (root) return probe();
  auto result = os::testing::run_as_ordinary_user(probe);
  EXPECT_TRUE(result) << result.error().text();
  return result && *result;
}

class SystemLinks : public ::testing::TestWithParam<LayoutCase> {
 protected:
  testing::TempFolder tmp_;
  testing::ScopedEnvironmentVariable data_home_{"XDG_DATA_HOME",
                                                (tmp_ / "home" / "u" / ".local" / "share").string()};
  fs::path data_dir_ = tmp_ / "home" / "u" / ".local" / "share" / "id" / "data";
};

TEST_P(SystemLinks, AreFollowedOnlyAboveTheDataHomeAndOnlyWhenTheSystemMadeThem) {
  const LayoutCase& c = GetParam();
  c.make(tmp_.path());
  give_folders_to_the_user(tmp_.path());
  if (::testing::Test::HasFatalFailure()) return;
  const auto before = testing::tree_snapshot(tmp_.path());

  const bool as_expected = run_as(c.checked_by_root, [&] {
    const auto made = check_dir_path(data_dir_, true);
    if (c.accepted) return made.has_value() && check_dir_path(data_dir_, false).has_value();
    return !made && made.error().text() == expected::kPersistentMedia;
  });
  EXPECT_TRUE(as_expected) << (c.accepted ? "refused" : "not refused with the persistent-media error");
  if (c.accepted) {
    EXPECT_TRUE(fs::is_directory(tmp_ / c.made_at)) << "the data folder is made where the links lead";
  } else {
    EXPECT_EQ(testing::tree_snapshot(tmp_.path()), before) << "nothing is made on the way to a refused link";
  }
}

const fs::path kHome = "home";
const fs::path kUserHome = fs::path("var") / "home" / "u";

INSTANTIATE_TEST_SUITE_P(
    Layouts, SystemLinks,
    ::testing::Values(
        LayoutCase{"home, a relative link of the system",
                   [](const fs::path& root) {
                     folders(root / kUserHome);
                     link("var/home", root / kHome, kRootUser);
                   },
                   true, "var/home/u/.local/share/id/data"},
        LayoutCase{"home, a link of the system, checked by root, who could have made it",
                   [](const fs::path& root) {
                     folders(root / kUserHome);
                     link("var/home", root / kHome, kRootUser);
                   },
                   false, "", true},
        LayoutCase{"home, an absolute link of the system",
                   [](const fs::path& root) {
                     folders(root / kUserHome);
                     link(root / "var" / "home", root / kHome, kRootUser);
                   },
                   true, "var/home/u/.local/share/id/data"},
        LayoutCase{"home, the same link made by the user",
                   [](const fs::path& root) {
                     folders(root / kUserHome);
                     link("var/home", root / kHome, kOrdinaryUser);
                   },
                   false},
        LayoutCase{"a system link whose target goes through a user's link",
                   [](const fs::path& root) {
                     folders(root / "real-var" / "home" / "u");
                     link("real-var", root / "var", kOrdinaryUser);
                     link("var/home", root / kHome, kRootUser);
                   },
                   false},
        LayoutCase{"a system link whose target goes through another system link and back up",
                   [](const fs::path& root) {
                     // "deep/a/b/.." is deep/a where the links lead, not the folder of "sys".
                     folders(root / "deep" / "a" / "b");
                     folders(root / "deep" / "a" / kUserHome);
                     link("deep/a/b", root / "sys", kRootUser);
                     link("sys/../var/home", root / kHome, kRootUser);
                   },
                   true, "deep/a/var/home/u/.local/share/id/data"},
        LayoutCase{"a system link that is the data home itself",
                   [](const fs::path& root) {
                     folders(root / "home" / "u" / ".local");
                     folders(root / "elsewhere");
                     link("../../../elsewhere", root / "home" / "u" / ".local" / "share", kRootUser);
                   },
                   false},
        LayoutCase{"a system link below the data home",
                   [](const fs::path& root) {
                     folders(root / "home" / "u" / ".local" / "share");
                     folders(root / "elsewhere");
                     link(root / "elsewhere", root / "home" / "u" / ".local" / "share" / "id", kRootUser);
                   },
                   false},
        LayoutCase{"a loop of system links",
                   [](const fs::path& root) {
                     link("other-home", root / kHome, kRootUser);
                     link("home", root / "other-home", kRootUser);
                   },
                   false},
        LayoutCase{"a system link to nothing",
                   [](const fs::path& root) { link("var/home", root / kHome, kRootUser); }, false},
        LayoutCase{"a system link to a file",
                   [](const fs::path& root) {
                     testing::write_file(root / "file", "x");
                     link("file", root / kHome, kRootUser);
                   },
                   false}));

// The whole preparation of a fresh data folder, every check of which walks
// the path again, under the system's link.
TEST(SystemLinksPreparation, AFreshDataFolderUnderASystemLinkIsPrepared) {
  testing::TempFolder tmp;
  folders(tmp / kUserHome);
  folders(tmp / "install" / "server");
  link("var/home", tmp / kHome, kRootUser);
  give_folders_to_the_user(tmp.path());
  testing::ScopedEnvironmentVariable data_home("XDG_DATA_HOME", (tmp / "home" / "u" / ".local" / "share").string());
  const fs::path data_dir = tmp / "home" / "u" / ".local" / "share" / "id" / "data";
  EXPECT_TRUE(run_as(false, [&] {
    return check_dir_path(data_dir, true).has_value() &&
           prepare_data_dir(data_dir, tmp / "install" / "server", true).has_value();
  }));
  EXPECT_TRUE(fs::is_directory(tmp / kUserHome / ".local" / "share" / "id" / "data" / kMediaFolderName));
}

}  // namespace
}  // namespace vemtra::local_startup
