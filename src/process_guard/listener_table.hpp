// The system's IPv4 listener table, read the way Windows asks to be read
// (size first, then again while it keeps growing), and the rows that listen
// on one port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "os/listener_table.hpp"
#include "support/io_error.hpp"

namespace vemtra {

inline constexpr char kListenerTableKeptChanging[] = "The TCP listener table kept changing";

// The query behind the table; the system's own unless a caller passes another.
using ListenerTableQuery = std::function<os::TableQueryResult(std::span<std::byte>, std::uint32_t&)>;

// The listener table, asked for at most four times while it keeps growing.
IoResult<std::vector<os::ListenerRow>> fetch_listener_table(
    const ListenerTableQuery& query = os::query_ipv4_listener_table);

// Owning process ids of the rows that listen on `port`, in table order,
// duplicates kept; local address and state are not looked at.
std::vector<std::uint32_t> listener_pids_for_port(std::span<const os::ListenerRow> rows, std::uint16_t port);

}  // namespace vemtra
