// The single-instance channel's pipe, election mutex and the mapping that
// publishes the pipe's name, as the system keeps their descriptors: owned by
// this user, and only this user and SYSTEM may open them (the system's
// default would let everybody read the pipe). Wine keeps and returns a
// descriptor that is given explicitly. Pipes under every name that can be
// worked out, taken first as another user would, stop neither a claim nor a
// hand-over; a published name that this program does not give is refused.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "os/instance_channel.hpp"
#include "os/process_info.hpp"
#include "os/testing/instance_channel_access.hpp"

namespace vemtra::os {
namespace {

constexpr char kSystem[] = "S-1-5-18";
// The full-access masks the test expects in both allow entries, one mask for each object kind.
constexpr std::uint32_t kFileAllAccess = 0x1F01FF;
constexpr std::uint32_t kMutexAllAccess = 0x1F0001;
constexpr std::uint32_t kMappingAllAccess = 0xF001F;

// The process id and the row keep names apart across test processes and across rows within one
// test.
std::string channel_name(const std::string& row) {
  return "channel-access-test-" + std::to_string(current_process_id()) + "-" + row;
}

TEST(InstanceChannelAccess, OnlyThisUserAndSystemMayOpenThePipeTheMutexAndTheMapping) {
  const std::string name = channel_name("descriptors");
  auto claimed = claim_instance_channel(name);
  ASSERT_TRUE(claimed.has_value()) << claimed.error().text();
  // The outer result is the call's success. The inner value is present only when this process now
  // holds the channel.
  ASSERT_TRUE(claimed->has_value());
  auto access = testing::read_instance_channel_access(name);
  ASSERT_TRUE(access.has_value()) << access.error().text();
  const std::string& user = access->this_user;
  // rfind at position 0 checks that the user is a SID string starting with "S-1-".
  ASSERT_EQ(user.rfind("S-1-", 0), 0U) << user;

  struct Row {
    const char* object;
    const testing::ObjectAccess& access;
    std::uint32_t rights;
  };
  for (const Row& row : {Row{"pipe", access->pipe, kFileAllAccess}, Row{"mutex", access->mutex, kMutexAllAccess},
                        Row{"mapping", access->mapping, kMappingAllAccess}}) {
    SCOPED_TRACE(row.object);
    EXPECT_EQ(row.access.owner, user);
    EXPECT_FALSE(row.access.inherits);
    // The vector comparison also fixes the order: exactly two allow entries, this user first, then
    // SYSTEM, both with the full rights for that object kind.
    EXPECT_EQ(row.access.entries, (std::vector<testing::AccessEntry>{{true, user, row.rights},
                                                                     {true, kSystem, row.rights}}));
  }
}

TEST(InstanceChannelAccess, PipesUnderEveryComputableNameStopNeitherAClaimNorAHandOver) {
  const std::string name = channel_name("taken");
  // These pipes are taken before the claim, so the claim and the connect below must work around
  // them.
  auto taken = testing::take_computable_pipe_names(name);
  ASSERT_TRUE(taken.has_value()) << taken.error().text();
  auto claimed = claim_instance_channel(name);
  ASSERT_TRUE(claimed.has_value()) << claimed.error().text();
  ASSERT_TRUE(claimed->has_value());
  InstanceListener& listener = **claimed;
  // accept blocks until a client arrives, so it runs on another thread while this thread connects.
  auto accepted = std::async(std::launch::async, [&] { return listener.accept(); });

  auto connection = connect_instance_channel(name);
  ASSERT_TRUE(connection.has_value()) << connection.error().text();
  // This process claimed the channel, so it is the holder the client reports.
  EXPECT_EQ(connection->holder_pid, current_process_id());
  const std::array<std::byte, 1> hello{std::byte{'h'}};
  ASSERT_TRUE(connection->stream.write_all(hello));
  // If no client is met within a minute, interrupt unblocks accept so get() returns. The empty
  // result then fails with the message below.
  if (accepted.wait_for(std::chrono::minutes(1)) != std::future_status::ready) listener.interrupt();
  auto stream = accepted.get();
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  ASSERT_TRUE(stream->has_value()) << "the holder met no client";
  std::array<std::byte, 1> got{};
  auto read = (*stream)->read_some(got);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, 1U);
  EXPECT_EQ(got[0], std::byte{'h'});
}

// The mapping's bytes: a 32-bit count of UTF-16 units, then the units.
std::vector<std::byte> published(std::uint32_t count, std::u16string_view units) {
  // The count is copied in this machine's byte order and the units follow with no terminator. The
  // count is taken separately from the units so rows can publish a count that lies.
  std::vector<std::byte> bytes(sizeof(count) + units.size() * sizeof(char16_t));
  std::memcpy(bytes.data(), &count, sizeof(count));
  std::memcpy(bytes.data() + sizeof(count), units.data(), units.size() * sizeof(char16_t));
  return bytes;
}

std::vector<std::byte> published(std::u16string_view units) {
  // Publishes an honest count that matches the units.
  return published(static_cast<std::uint32_t>(units.size()), units);
}

TEST(InstanceChannelAccess, AClientRefusesAPublishedNameThatThisProgramDoesNotGive) {
  const std::u16string random_part = u"0123456789abcdef0123456789abcdef";
  const std::u16string pipe = u"\\\\.\\pipe\\vemtra-instance-" + random_part;
  struct Row {
    const char* what;
    std::vector<std::byte> contents;
    IoErrorKind kind;
  };
  // Every malformed or foreign name gives InvalidData. A zero count with no mutex holder instead
  // means no instance, so it gives NotFound.
  const std::vector<Row> rows{
      {"a count past the mapping's end", published(0xFFFFFFFF, pipe), IoErrorKind::InvalidData},
      {"a count past the name", published(static_cast<std::uint32_t>(pipe.size() + 1), pipe),
       IoErrorKind::InvalidData},
      {"a name cut short", published(static_cast<std::uint32_t>(pipe.size() - 1), pipe), IoErrorKind::InvalidData},
      {"another program's pipe", published(u"\\\\.\\pipe\\other-program-" + random_part), IoErrorKind::InvalidData},
      {"another machine's pipe", published(u"\\\\host\\pipe\\vemtra-instance-" + random_part),
       IoErrorKind::InvalidData},
      {"a random part that is not lower-case hex",
       published(u"\\\\.\\pipe\\vemtra-instance-0123456789ABCDEF0123456789abcdef"), IoErrorKind::InvalidData},
      {"nothing published, nobody holding the mutex", published(0, pipe), IoErrorKind::NotFound},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    const std::string name = channel_name("published-" + std::to_string(i));
    auto mapping = testing::make_published_name_mapping(name, row.contents, 512);
    ASSERT_TRUE(mapping.has_value()) << mapping.error().text();
    auto connection = connect_instance_channel(name);
    if (connection) {
      ADD_FAILURE() << "the client connected";
      // Skipping ahead keeps error() from being called on a successful connection.
      continue;
    }
    EXPECT_EQ(connection.error().kind(), row.kind) << connection.error().text();
  }
}

}  // namespace
}  // namespace vemtra::os
