// A small HTTPS client for the update checks and downloads: one GET with the
// caller's headers, the server verified against the operating system's
// certificate store, the system's proxy settings honoured, and limits so
// that no server can hold a request or fill memory without end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/io_error.hpp"

namespace vemtra::os {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Limits a request starts with unless the caller sets its own.
inline constexpr std::chrono::seconds kHttpsConnectTimeout{30};
inline constexpr std::chrono::seconds kHttpsIdleTimeout{60};
inline constexpr std::chrono::minutes kHttpsTotalTimeout{30};
inline constexpr std::size_t kHttpsMaxBodySize = std::size_t{256} << 20;  // 256 MiB
// The status line and headers of one response, with the interim (1xx)
// answers before it; under libcurl's own bound (300 KiB), so that both
// clients fail alike and with this program's text.
inline constexpr std::size_t kHttpsMaxHeaderSize = std::size_t{256} << 10;  // 256 KiB
// One header line: libcurl's own bound, which the Windows client keeps too.
inline constexpr std::size_t kHttpsMaxHeaderLineSize = std::size_t{100} << 10;  // 100 KiB
// What one request may receive beyond its body bound: status lines, headers,
// chunk framing and trailers of all its answers, redirects included. A
// chunked body of 256 MiB in pieces of 512 bytes needs 3.5 MiB of framing.
inline constexpr std::size_t kHttpsMaxFramingSize = std::size_t{4} << 20;  // 4 MiB

struct HttpsRequest {
  // Only "https://" addresses; redirects are followed (at most 10), never
  // to anything but https.
  std::string url;
  // Sent as given (Accept, User-Agent, ...); nothing is added but what the
  // protocol needs (Host).
  std::vector<HttpHeader> headers;
  // Name resolution, the TCP connection and the TLS handshake.
  std::chrono::milliseconds connect_timeout = kHttpsConnectTimeout;
  // The longest wait for the next bytes from the server.
  std::chrono::milliseconds idle_timeout = kHttpsIdleTimeout;
  // The whole request, body included.
  std::chrono::milliseconds total_timeout = kHttpsTotalTimeout;
  // A larger body fails the request instead of growing the buffer.
  std::size_t max_body_size = kHttpsMaxBodySize;
  // Larger headers fail the request in the same way.
  std::size_t max_header_size = kHttpsMaxHeaderSize;
  // So does a longer header line, its end included. libcurl takes none
  // longer than kHttpsMaxHeaderLineSize, whatever this says.
  std::size_t max_header_line_size = kHttpsMaxHeaderLineSize;
  // Everything received, framing included, counts against max_body_size
  // and this; more fails the request. The Windows client cannot see chunk
  // framing or trailers, which WinHTTP takes apart inside its reads.
  std::size_t max_framing_size = kHttpsMaxFramingSize;
  // Tests only: a PEM file of certificate authorities trusted beside the
  // system's, so a test server on the loopback can be verified. Empty in
  // the program. Not supported by every implementation (see https_get).
  std::filesystem::path test_ca_file;
};

struct HttpsResponse {
  int status = 0;
  // The reason phrase of the status line as the server sent it ("Not Found").
  std::string reason;
  // The final response's headers, in the order received (after redirects).
  std::vector<HttpHeader> headers;
  std::vector<std::uint8_t> body;
};

// Any status counts as an answer; only a request that cannot be sent or
// answered within the limits is an error (TimedOut when a limit expired).
// The Windows client does not take `test_ca_file` and refuses a request that
// sets it.
IoResult<HttpsResponse> https_get(const HttpsRequest& request);

}  // namespace vemtra::os
