/*
 * Tests fetching the TCP listener table through a query function that can be swapped in. The first
 * call passes size zero only to learn the size, the fetch retries while the table keeps growing
 * and gives up after four calls, and other failures keep the system's code. It also tests picking
 * the owning process ids for a port out of raw rows, and checks that the system's own table lists
 * this process's listener.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/process_info.hpp"
#include "os/tcp_listener.hpp"
#include "process_guard/listener_table.hpp"

namespace vemtra {
namespace {

using Status = os::TableQueryResult::Status;

// Lays the port out in network byte order in the first two bytes and upper_bits in the other two.
// For example, 20000 (0x4E20) gives bytes 4E 20 00 00, and memcpy keeps that byte order in memory.
std::uint32_t network_port(std::uint16_t port, std::uint16_t upper_bits = 0) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port),
                                  static_cast<unsigned char>(upper_bits), static_cast<unsigned char>(upper_bits >> 8)};
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The default address is the loopback value that MatchesThePortOnlyInTableOrderWithDuplicates
// marks as 127.0.0.1.
os::ListenerRow row(std::uint16_t port, std::uint32_t pid, std::uint32_t addr = 0x0100007F) {
  return {2, addr, network_port(port), 0, 0, pid};
}

// A table whose size grows by one row at each of the first `growths` queries.
struct GrowingTable {
  std::vector<os::ListenerRow> rows;
  int growths = 0;
  int calls = 0;
  std::vector<std::uint32_t> sizes_passed;

  // The table grows before the size check, so each growing call finds the size learnt on the call
  // before too small. With growths 4, calls one to four all return BufferTooSmall. With growths 3,
  // the fourth call fits three rows.
  os::TableQueryResult operator()(std::span<std::byte> buffer, std::uint32_t& size) {
    ++calls;
    sizes_passed.push_back(size);
    if (calls <= growths) rows.push_back(row(1, 1));
    // The bytes needed are a 4-byte row count followed by the rows.
    const auto needed = static_cast<std::uint32_t>(4 + rows.size() * sizeof(os::ListenerRow));
    if (size < needed || buffer.size() < needed) {
      size = needed;
      return {Status::BufferTooSmall};
    }
    const auto count = static_cast<std::uint32_t>(rows.size());
    std::memcpy(buffer.data(), &count, 4);
    std::memcpy(buffer.data() + 4, rows.data(), rows.size() * sizeof(os::ListenerRow));
    return {Status::Ok};
  }
};

TEST(ListenerTable, FirstQueryOnlyLearnsTheSize) {
  GrowingTable table;
  table.rows = {row(20000, 7), row(20001, 8)};
  auto rows = fetch_listener_table(std::ref(table));
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(rows->size(), 2u);
  EXPECT_EQ(table.calls, 2);
  EXPECT_EQ(table.sizes_passed.front(), 0u);
  // The second call passes exactly the size the first call reported.
  EXPECT_EQ(table.sizes_passed.back(), 4 + 2 * sizeof(os::ListenerRow));
}

TEST(ListenerTable, GrowingOnEveryQueryGivesUpAfterFour) {
  GrowingTable table;
  table.growths = 4;
  auto rows = fetch_listener_table(std::ref(table));
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind(), IoErrorKind::Other);
  EXPECT_EQ(rows.error().text(), "The TCP listener table kept changing");
  // Four calls, all too small, and then the fetch stops.
  EXPECT_EQ(table.calls, 4);
}

TEST(ListenerTable, GrowingThreeTimesStillSucceeds) {
  GrowingTable table;
  table.growths = 3;
  auto rows = fetch_listener_table(std::ref(table));
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(rows->size(), 3u);
  EXPECT_EQ(table.calls, 4);
}

TEST(ListenerTable, OtherFailuresAreTheSystemsError) {
  auto rows = fetch_listener_table([](std::span<std::byte>, std::uint32_t&) {
    return os::TableQueryResult{Status::Failed, 87};
  });
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().text().ends_with(" (os error 87)")) << rows.error().text();
}

TEST(ListenerPidsForPort, MatchesThePortOnlyInTableOrderWithDuplicates) {
  const std::vector<os::ListenerRow> rows = {
      row(20000, 11, 0),           // 0.0.0.0
      row(20001, 12),              // another port
      row(20000, 13, 0x0100007F),  // 127.0.0.1
      row(20000, 11, 0x0101A8C0),  // the first process again, on another address
      {2, 0, network_port(20000, 0xBEEF), 0, 0, 14},  // upper 16 bits ignored
      row(8270, 15),               // 20000 byte-swapped must not match
  };
  // Only the port is compared: address and upper bits are ignored, table order is kept, and pid 11
  // appears twice.
  EXPECT_EQ(listener_pids_for_port(rows, 20000), (std::vector<std::uint32_t>{11, 13, 11, 14}));
  EXPECT_TRUE(listener_pids_for_port(rows, 40000).empty());
}

TEST(ListenerTable, SystemTableListsOurOwnListener) {
  auto listener = os::listen_on_loopback(0);
  ASSERT_TRUE(listener);
  const std::uint16_t port = *listener->local_port();
  auto rows = fetch_listener_table();
  ASSERT_TRUE(rows) << rows.error().text();
  const auto pids = listener_pids_for_port(*rows, port);
  ASSERT_EQ(pids.size(), 1u);
  // Some systems fill in no owner, which the test reports as a skip rather than a failure.
  if (pids[0] == 0) GTEST_SKIP() << "the system reports no owning process ids (Wine 8 gives 0 for every listener)";
  EXPECT_EQ(pids[0], os::current_process_id());
}

}  // namespace
}  // namespace vemtra
