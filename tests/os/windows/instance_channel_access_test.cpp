// The single-instance channel's pipe and election mutex, as the system
// keeps their descriptors: owned by this user, and only this user and
// SYSTEM may open them (the system's default would let everybody read the
// pipe). Wine keeps and returns a descriptor that is given explicitly.
#include <gtest/gtest.h>

#include <string>

#include "os/instance_channel.hpp"
#include "os/process_info.hpp"
#include "os/testing/instance_channel_access.hpp"

namespace vemtra::os {
namespace {

constexpr char kSystem[] = "S-1-5-18";
constexpr std::uint32_t kFileAllAccess = 0x1F01FF;
constexpr std::uint32_t kMutexAllAccess = 0x1F0001;

TEST(InstanceChannelAccess, OnlyThisUserAndSystemMayOpenThePipeAndTheMutex) {
  const std::string name = "channel-access-test-" + std::to_string(current_process_id());
  auto claimed = claim_instance_channel(name);
  ASSERT_TRUE(claimed.has_value()) << claimed.error().text();
  ASSERT_TRUE(claimed->has_value());
  auto access = testing::read_instance_channel_access(name);
  ASSERT_TRUE(access.has_value()) << access.error().text();
  const std::string& user = access->this_user;
  ASSERT_EQ(user.rfind("S-1-", 0), 0U) << user;

  struct Row {
    const char* object;
    const testing::ObjectAccess& access;
    std::uint32_t rights;
  };
  for (const Row& row : {Row{"pipe", access->pipe, kFileAllAccess}, Row{"mutex", access->mutex, kMutexAllAccess}}) {
    SCOPED_TRACE(row.object);
    EXPECT_EQ(row.access.owner, user);
    EXPECT_FALSE(row.access.inherits);
    EXPECT_EQ(row.access.entries, (std::vector<testing::AccessEntry>{{true, user, row.rights},
                                                                     {true, kSystem, row.rights}}));
  }
}

}  // namespace
}  // namespace vemtra::os
