// Each end of the single-instance channel refuses a peer that does not run
// as this user: the holder drops such a client unread and serves the next
// one, and a client sends nothing to such a holder. Every process of a test
// is the same user (under Wine always), so the check stands in for the
// system's answer about a foreign peer.
#include "os/instance_channel.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "os/process_info.hpp"

namespace vemtra::os {
namespace {

std::string channel_name(const std::string& row) {
  return "channel-peer-test-" + std::to_string(current_process_id()) + "-" + row;
}

// Says no for the first `refused` peers it is asked about, yes after; keeps
// which side it was asked to look at.
struct CountingCheck {
  int refused = 0;
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::vector<InstancePeer>> sides = std::make_shared<std::vector<InstancePeer>>();

  InstancePeerCheck check() const {
    return [*this](NativeHandle, InstancePeer side) {
      sides->push_back(side);
      return asked->fetch_add(1) >= refused;
    };
  }
};

// What one read gives: the byte count, or none on an error.
std::optional<std::size_t> read_once(InstanceStream& stream) {
  std::array<std::byte, 1> byte{};
  auto got = stream.read_some(byte);
  if (!got) return std::nullopt;
  return *got;
}

TEST(InstanceChannelPeers, TheHolderDropsAForeignClientUnreadAndServesTheNextOne) {
  const std::string name = channel_name("client");
  const CountingCheck holder_check{.refused = 1};
  auto claimed = claim_instance_channel(name, holder_check.check());
  ASSERT_TRUE(claimed.has_value()) << claimed.error().text();
  ASSERT_TRUE(claimed->has_value());
  InstanceListener& listener = **claimed;

  std::optional<IoResult<std::optional<InstanceStream>>> accepted;
  std::thread holder([&] { accepted = listener.accept(); });

  auto foreign = connect_instance_channel(name);
  ASSERT_TRUE(foreign.has_value()) << foreign.error().text();
  EXPECT_EQ(read_once(foreign->stream), std::optional<std::size_t>(0)) << "the foreign client was not dropped";

  auto own = connect_instance_channel(name);
  ASSERT_TRUE(own.has_value()) << own.error().text();
  const std::array<std::byte, 3> hello{std::byte{'h'}, std::byte{'i'}, std::byte{'!'}};
  ASSERT_TRUE(own->stream.write_all(hello));
  holder.join();
  ASSERT_TRUE(accepted.has_value());
  ASSERT_TRUE(accepted->has_value()) << (*accepted).error().text();
  ASSERT_TRUE(accepted->value().has_value());
  std::array<std::byte, 3> got{};
  auto read = accepted->value()->read_some(got);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_GE(*read, 1U);
  EXPECT_EQ(got[0], std::byte{'h'});
  EXPECT_EQ(*holder_check.sides, (std::vector<InstancePeer>{InstancePeer::Client, InstancePeer::Client}));
}

// The byte with which the holder answers, as the running instance answers
// a launch.
constexpr std::byte kAnswer{1};

// Every byte that reached the holder, from each connection it accepted, up
// to the first "ok", which it answers, or until it is interrupted. `has_one`
// is told once the holder has a connection.
std::string bytes_until_ok(InstanceListener& listener, const std::function<void()>& has_one) {
  std::string received;
  for (;;) {
    auto accepted = listener.accept();
    if (!accepted || !*accepted) return received;
    has_one();
    std::array<std::byte, 16> chunk{};
    while (received.find("ok") == std::string::npos) {
      auto got = (*accepted)->read_some(chunk);
      if (!got || *got == 0) break;
      for (std::size_t i = 0; i < *got; ++i) received += static_cast<char>(chunk[i]);
    }
    if (received.find("ok") != std::string::npos) {
      (void)(*accepted)->write_all(std::span(&kAnswer, 1));
      return received;
    }
  }
}

// The holder's answer, waited for as a launch waits for it but through any
// load: none when the holder closed without one or said nothing within a
// minute.
std::optional<std::byte> answer_within_a_minute(InstanceStream& stream) {
  std::array<std::byte, 1> byte{};
  for (int i = 0; i < 12; ++i) {
    auto got = stream.read_some(byte);
    if (got) return *got == 1 ? std::optional(byte[0]) : std::nullopt;
    if (got.error().kind() != IoErrorKind::TimedOut) return std::nullopt;
  }
  return std::nullopt;
}

TEST(InstanceChannelPeers, AClientSendsNothingToAForeignHolder) {
  const std::string name = channel_name("holder");
  auto claimed = claim_instance_channel(name);
  ASSERT_TRUE(claimed.has_value()) << claimed.error().text();
  ASSERT_TRUE(claimed->has_value());
  InstanceListener& listener = **claimed;
  std::promise<void> holder_has_one;
  const std::shared_future<void> holder_has_it = holder_has_one.get_future().share();
  bool told = false;
  auto received = std::async(std::launch::async, [&] {
    return bytes_until_ok(listener, [&] {
      if (!told) holder_has_one.set_value();
      told = true;
    });
  });

  // Refuses only once the holder has the connection: a holder that looks
  // only after its client left may drop it unread, and would miss what a
  // faulty client sent.
  std::vector<InstancePeer> sides;
  const InstancePeerCheck refuse_once_held = [&](NativeHandle, InstancePeer side) {
    sides.push_back(side);
    holder_has_it.wait_for(std::chrono::minutes(1));
    return false;
  };
  auto refused = connect_instance_channel(name, refuse_once_held);
  if (refused) {
    ADD_FAILURE() << "a foreign holder was taken";
  } else {
    EXPECT_EQ(refused.error().kind(), IoErrorKind::PermissionDenied) << refused.error().text();
  }
  EXPECT_EQ(sides, std::vector<InstancePeer>{InstancePeer::Holder});
  // A client that the holder is found to share a user with, to show what
  // reached it; like a launch, it stays until the holder has answered.
  if (auto own = connect_instance_channel(name); own) {
    const std::array<std::byte, 2> ok{std::byte{'o'}, std::byte{'k'}};
    EXPECT_TRUE(own->stream.write_all(ok));
    EXPECT_EQ(answer_within_a_minute(own->stream), std::optional(kAnswer)) << "the holder did not answer";
  } else {
    ADD_FAILURE() << own.error().text();
  }
  if (received.wait_for(std::chrono::minutes(1)) != std::future_status::ready) listener.interrupt();
  EXPECT_EQ(received.get(), "ok") << "the refused client sent something, or the holder missed the next one";
}

}  // namespace
}  // namespace vemtra::os
