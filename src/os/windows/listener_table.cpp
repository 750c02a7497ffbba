// Windows: IP Helper's owner-pid listener table.
#include "os/listener_table.hpp"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

namespace vemtra::os {

TableQueryResult query_ipv4_listener_table(std::span<std::byte> buffer, std::uint32_t& size) {
  // size goes in as the buffer's byte count and comes back as the byte count the table needs, so
  // after BufferTooSmall the caller can grow the buffer and try again.
  DWORD reported = size;
  // An empty buffer is passed as null, which only asks for the needed size; FALSE leaves the table
  // unsorted.
  const DWORD code = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &reported, FALSE,
                                         AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  size = reported;
  if (code == NO_ERROR) return {TableQueryResult::Status::Ok};
  if (code == ERROR_INSUFFICIENT_BUFFER) return {TableQueryResult::Status::BufferTooSmall};
  // For any other failure, the raw IP Helper code is carried along with the Failed status.
  return {TableQueryResult::Status::Failed, static_cast<long>(code)};
}

}  // namespace vemtra::os
