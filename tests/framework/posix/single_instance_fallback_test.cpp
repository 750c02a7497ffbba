// Without $XDG_RUNTIME_DIR the single-instance channel lives in a folder of
// this user's own in the home folder. Whatever holds that folder's name
// without being such a folder, such as another user's folder or a link,
// never stops a launch: it is kept under a name of its own, never followed,
// and the shell claims a channel of its own that a second launch hands over to.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/scoped_env/scoped_env.hpp"
#include "framework/second_launch.hpp"
#include "framework/test_application.hpp"
#include "os/testing/other_user.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra::framework {
namespace {

namespace fs = std::filesystem;

constexpr char kFolder[] = ".vemtra-runtime";

void give_away(const fs::path& path) {
  auto given = os::testing::give_to_foreign_user(path);
  ASSERT_TRUE(given.has_value()) << "these cases need root's rights: " << given.error().text();
}

fs::path private_folder(const fs::path& path) {
  fs::create_directories(path);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

struct Row {
  const char* name;
  // Puts something at home/.vemtra-runtime; `elsewhere` is a folder beside home.
  std::function<void(const fs::path& home, const fs::path& elsewhere)> damage;
  bool is_link;
};

const Row kRows[] = {
    {"another user's folder",
     [](const fs::path& home, const fs::path&) {
       const fs::path folder = private_folder(home / kFolder);
       testing::write_file(folder / "kept", "theirs");
       give_away(folder / "kept");
       give_away(folder);
     },
     false},
    {"a folder of ours that others may enter",
     [](const fs::path& home, const fs::path&) {
       const fs::path folder = private_folder(home / kFolder);
       testing::write_file(folder / "kept", "ours");
       fs::permissions(folder, fs::perms::all);
     },
     false},
    {"a link to another user's folder",
     [](const fs::path& home, const fs::path& elsewhere) {
       give_away(elsewhere);
       fs::create_directory_symlink(elsewhere, home / kFolder);
     },
     true},
    {"a link to a private folder of ours",
     [](const fs::path& home, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, home / kFolder); },
     true},
    {"a dangling link",
     [](const fs::path& home, const fs::path& elsewhere) {
       fs::create_directory_symlink(elsewhere / "gone", home / kFolder);
     },
     true},
    {"a file", [](const fs::path& home, const fs::path&) { testing::write_file(home / kFolder, "a file"); }, false},
};

// Every entry of `home` whose name begins with "<kFolder>.set-aside".
std::vector<fs::path> set_aside_entries(const fs::path& home) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(home)) {
    if (entry.path().filename().string().rfind(std::string(kFolder) + ".set-aside", 0) == 0) found.push_back(entry);
  }
  return found;
}

TEST(SingleInstanceFallbackFolder, WhatHoldsItsNameIsKeptAsideAndASecondLaunchHandsOver) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    testing::TempFolder temp;
    const fs::path home = private_folder(temp / "home");
    const fs::path elsewhere = private_folder(temp / "elsewhere");
    row.damage(home, elsewhere);
    if (::testing::Test::HasFatalFailure()) return;
    const fs::path link_target = row.is_link ? fs::read_symlink(home / kFolder) : fs::path();
    testing::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    testing::ScopedEnvironmentVariable home_variable("HOME", home.string());

    const SecondLaunch run = run_second_launch(test_context());
    ASSERT_TRUE(run.built.has_value()) << run.built.error().text();
    EXPECT_EQ(run.second_status, 0);
    EXPECT_TRUE(run.handed_over);
    EXPECT_EQ(run.code, 0);

    EXPECT_TRUE(fs::is_directory(fs::symlink_status(home / kFolder)));
    const auto aside = set_aside_entries(home);
    ASSERT_EQ(aside.size(), 1U);
    if (row.is_link) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(aside[0])));
      EXPECT_EQ(fs::read_symlink(aside[0]), link_target);
      EXPECT_TRUE(fs::is_empty(elsewhere)) << "the link was followed";
    } else if (fs::is_directory(aside[0])) {
      EXPECT_TRUE(fs::exists(aside[0] / "kept"));
    } else {
      EXPECT_EQ(testing::read_file(aside[0]), "a file");
    }
  }
}

}  // namespace
}  // namespace vemtra::framework
