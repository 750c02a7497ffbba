// The single-instance channel lives in the user's runtime folder: one per
// runtime folder, refused in a folder that others may enter, and reachable
// however long the folder's path is. Without a runtime folder it falls back
// to the home folder, but only to one that no other user can write to.
#include "os/instance_channel.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/scoped_env/scoped_env.hpp"
#include "os/testing/other_user.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra::os {
namespace {

namespace fs = std::filesystem;

// Creates the folder and any missing parents, then makes only the leaf owner-only (0700), which is
// what the channel accepts as a runtime folder.
fs::path private_folder(const fs::path& path) {
  fs::create_directories(path);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The claim taken under "a" is moved out of its scope, so it is still held when XDG_RUNTIME_DIR
// points at "b". NotFound there, followed by a successful claim, shows that the channel is found
// only through the runtime folder.
TEST(InstanceChannel, EachRuntimeFolderHoldsItsOwnInstance) {
  vemtra::testing::TempFolder temp;
  const std::string name = "channel-test-isolation";
  std::optional<InstanceListener> first;
  {
    vemtra::testing::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", private_folder(temp / "a").string());
    auto claimed = claim_instance_channel(name);
    ASSERT_TRUE(claimed.has_value()) << claimed.error().text();
    ASSERT_TRUE(claimed->has_value());
    first = std::move(**claimed);
    EXPECT_TRUE(connect_instance_channel(name).has_value());
  }
  vemtra::testing::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", private_folder(temp / "b").string());
  auto unseen = connect_instance_channel(name);
  ASSERT_FALSE(unseen.has_value());
  EXPECT_EQ(unseen.error().kind(), IoErrorKind::NotFound);
  auto second = claim_instance_channel(name);
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_TRUE(second->has_value());
}

// Dropping the claim at the end of the scope releases it. A later connect then finds nothing, and
// the name can be claimed afresh.
TEST(InstanceChannel, AReleasedClaimCanBeTakenAgain) {
  vemtra::testing::TempFolder temp;
  vemtra::testing::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", private_folder(temp / "run").string());
  {
    auto claimed = claim_instance_channel("channel-test-release");
    ASSERT_TRUE(claimed && claimed->has_value());
  }
  auto gone = connect_instance_channel("channel-test-release");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind(), IoErrorKind::NotFound);
  auto again = claim_instance_channel("channel-test-release");
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_TRUE(again->has_value());
}

TEST(InstanceChannel, WorksThroughARuntimePathLongerThanASocketAddress) {
  vemtra::testing::TempFolder temp;
  // The 120-character folder name alone makes the path longer than a Unix socket address can hold,
  // yet the claim and connect must still work.
  const fs::path deep = private_folder(temp / std::string(120, 'r') / "runtime");
  vemtra::testing::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", deep.string());
  auto claimed = claim_instance_channel("channel-test-long");
  ASSERT_TRUE(claimed.has_value()) << claimed.error().text();
  ASSERT_TRUE(claimed->has_value());
  EXPECT_TRUE(connect_instance_channel("channel-test-long").has_value());
}

TEST(InstanceChannel, ARuntimeFolderThatOthersMayEnterIsRefused) {
  vemtra::testing::TempFolder temp;
  // Two modes are tried: group read and enter (0750), and everything for others (0707).
  for (const auto perms : {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                           fs::perms::owner_all | fs::perms::others_all}) {
    const fs::path folder = private_folder(temp / "open");
    fs::permissions(folder, perms);
    vemtra::testing::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", folder.string());
    auto claimed = claim_instance_channel("channel-test-open");
    ASSERT_FALSE(claimed.has_value());
    EXPECT_EQ(claimed.error().kind(), IoErrorKind::PermissionDenied);
    // The error text must name the refused folder, and no lock file may be left in it.
    EXPECT_NE(claimed.error().text().find(folder.string()), std::string::npos) << claimed.error().text();
    EXPECT_FALSE(fs::exists(folder / "vemtra-instance-channel-test-open.lock"));
  }
}

// Each row makes the fallback home folder unsafe, either writable by everyone (0777) or owned by
// another user. The second row needs root's rights.
TEST(InstanceChannel, AHomeFolderThatAnotherUserMayWriteToIsNoFallback) {
  struct Row {
    const char* name;
    fs::perms perms;
    bool foreign_owner;
  };
  for (const Row& row : {Row{"open to others", fs::perms::all, false},
                         Row{"another user's", fs::perms::owner_all, true}}) {
    SCOPED_TRACE(row.name);
    vemtra::testing::TempFolder temp;
    const fs::path home = private_folder(temp / "home");
    fs::permissions(home, row.perms);
    if (row.foreign_owner) ASSERT_TRUE(os::testing::give_to_foreign_user(home)) << "this case needs root's rights";
    vemtra::testing::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    vemtra::testing::ScopedEnvironmentVariable home_variable("HOME", home.string());
    // With XDG_RUNTIME_DIR unset, the claim must be refused, its error must point at that
    // variable, and the home folder must stay empty.
    auto claimed = claim_instance_channel("channel-test-home");
    ASSERT_FALSE(claimed.has_value());
    EXPECT_EQ(claimed.error().kind(), IoErrorKind::PermissionDenied);
    EXPECT_NE(claimed.error().text().find("XDG_RUNTIME_DIR"), std::string::npos) << claimed.error().text();
    EXPECT_TRUE(fs::is_empty(home));
  }
}

}  // namespace
}  // namespace vemtra::os
