// The readiness probe: proves that the server answering on the reserved
// loopback port is the one this launch started, because it echoes the
// launch's startup nonce, before any window is opened on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "process_guard/server_child.hpp"
#include "support/io_error.hpp"

namespace vemtra {

// Budget of the whole probe, on a monotonic clock from the call; tested
// before every attempt.
inline constexpr std::chrono::milliseconds READY_TIME_LIMIT = std::chrono::seconds(45);
// The connect time-out, then the socket's read and its write time-out.
inline constexpr std::chrono::milliseconds PROBE_IO_TIMEOUT{250};
// From the written request to a complete response head.
inline constexpr std::chrono::milliseconds RESPONSE_WINDOW{750};
// The most one read takes from the socket.
inline constexpr std::size_t PROBE_READ_SIZE = 1024;
// Reading stops once more than this many bytes are held without a complete head.
inline constexpr std::size_t HEAD_READ_LIMIT = 16383;
// The greatest offset at which the head's CR LF CR LF may begin.
inline constexpr std::size_t HEAD_END_LIMIT = 16380;
// Pause before the next attempt after one that may be retried.
inline constexpr std::chrono::milliseconds PROBE_RETRY_PAUSE{100};

// The probe's time limits. The start-up uses these defaults; tests shorten
// the budget, or lengthen the others where a busy machine must not turn a
// prompt answer into a time-out.
struct ReadinessLimits {
  std::chrono::milliseconds time_limit = READY_TIME_LIMIT;
  std::chrono::milliseconds io_timeout = PROBE_IO_TIMEOUT;
  std::chrono::milliseconds response_window = RESPONSE_WINDOW;
};

// Asks without blocking whether the server process has exited.
using ServerExitCheck = std::function<IoResult<bool>()>;

// Retries while the server is still starting; gives up at once on an answer
// that is malformed or does not carry the nonce (kind InvalidData), and when
// the server has exited or the budget is spent (kind Other). The child is
// borrowed mutably only because asking whether it exited may reap it.
IoResult<void> wait_until_ready(ServerChild& server, std::uint16_t port, std::string_view nonce,
                                ReadinessLimits limits = {});
IoResult<void> wait_until_ready(const ServerExitCheck& has_exited, std::uint16_t port, std::string_view nonce,
                                ReadinessLimits limits = {});

// The verdict on a received response: `head_end` is the offset of the first
// CR LF CR LF in `received`; what follows it (a body) is never looked at.
IoResult<void> check_response_head(std::string_view received, std::size_t head_end, std::string_view nonce);

// True when a 17-byte header name is "x-vemtra-instance" with ASCII A to Z
// read as lower case; no other byte is folded. Other lengths are false.
bool is_instance_header(std::string_view name);

}  // namespace vemtra
