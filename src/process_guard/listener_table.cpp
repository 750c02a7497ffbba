/*
 * Reads the system's IPv4 listener table through a query function and picks out the owners of one
 * port. fetch_listener_table calls the query with a buffer and a size that the query updates, and
 * grows the buffer each time the query answers BufferTooSmall. Once the query succeeds,
 * parse_listener_table copies a 32-bit row count and the rows after it into ListenerRow values.
 * listener_pids_for_port then filters those rows by the port decoded from each one.
 */
#include "process_guard/listener_table.hpp"

#include <algorithm>
#include <cstring>

#include "os/system_error.hpp"

namespace vemtra {
namespace {

constexpr int kMaxTableQueries = 4;

// The count is capped at the whole rows that fit after it. For example, with the 4 count bytes,
// room for 2.5 rows and a count of 10, two rows come back; fewer than 4 bytes give none.
std::vector<os::ListenerRow> parse_listener_table(std::span<const std::byte> table) {
  std::uint32_t count = 0;
  if (table.size() < sizeof count) return {};
  std::memcpy(&count, table.data(), sizeof count);
  const std::size_t room = (table.size() - sizeof count) / sizeof(os::ListenerRow);
  std::vector<os::ListenerRow> rows(std::min<std::size_t>(count, room));
  if (!rows.empty()) {
    std::memcpy(rows.data(), table.data() + sizeof count, rows.size() * sizeof(os::ListenerRow));
  }
  return rows;
}

// The low 16 bits hold the port in network (big-endian) byte order.
std::uint16_t row_port(const os::ListenerRow& row) {
  unsigned char bytes[sizeof row.local_port];
  std::memcpy(bytes, &row.local_port, sizeof bytes);
  // Reading the two bytes one by one gives the port whatever the host byte order is: 0x1F then
  // 0x90 gives 8080.
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

IoResult<std::vector<os::ListenerRow>> fetch_listener_table(const ListenerTableQuery& query) {
  std::vector<std::byte> buffer;
  std::uint32_t size = 0;
  for (int call = 1; call <= kMaxTableQueries; ++call) {
    // The first call passes an empty buffer and a size of 0, so it only learns the size that is
    // needed.
    const auto result = query(std::span(buffer), size);
    switch (result.status) {
      case os::TableQueryResult::Status::Ok:
        // The reported size is clamped to the buffer, so the parse never reads past the bytes
        // actually held.
        return parse_listener_table(std::span(buffer).first(std::min<std::size_t>(size, buffer.size())));
      case os::TableQueryResult::Status::Failed:
        return std::unexpected(os::error_from_code(result.os_code));
      case os::TableQueryResult::Status::BufferTooSmall:
        // Room for the reported size rounded up to 8 bytes, and 8 more.
        buffer.assign((std::size_t{size} + 7) / 8 * 8 + 8, std::byte{0});
        break;
    }
  }
  // This is reached only when all four calls reported a buffer that was too small.
  return io_error(IoErrorKind::Other, kListenerTableKeptChanging);
}

std::vector<std::uint32_t> listener_pids_for_port(std::span<const os::ListenerRow> rows, std::uint16_t port) {
  std::vector<std::uint32_t> pids;
  for (const auto& row : rows) {
    if (row_port(row) == port) pids.push_back(row.owning_pid);
  }
  return pids;
}

}  // namespace vemtra
