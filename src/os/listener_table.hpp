// The system's table of IPv4 TCP listeners with the process id that owns
// each, in the row layout of Windows' MIB_TCPROW_OWNER_PID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vemtra::os {

// Six 32-bit fields in this order; local_port holds the port in network byte
// order in its low 16 bits.
struct ListenerRow {
  std::uint32_t state;
  std::uint32_t local_addr;
  std::uint32_t local_port;
  std::uint32_t remote_addr;
  std::uint32_t remote_port;
  std::uint32_t owning_pid;
};
static_assert(sizeof(ListenerRow) == 24);

struct TableQueryResult {
  enum class Status { Ok, BufferTooSmall, Failed };
  Status status;
  long os_code = 0;  // for Failed
};

// One query: writes a 32-bit row count followed by the rows into `buffer`.
// When `buffer` is too small, `size` is set to the size needed. Windows:
// GetExtendedTcpTable(AF_INET, TCP_TABLE_OWNER_PID_LISTENER, unsorted).
TableQueryResult query_ipv4_listener_table(std::span<std::byte> buffer, std::uint32_t& size);

}  // namespace vemtra::os
