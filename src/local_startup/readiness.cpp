// The readiness probe: a fixed HTTP/1.1 request over a raw loopback
// connection and a strict reading of the response head. No HTTP library:
// what is accepted is exactly what the rules below say.
#include "local_startup/readiness.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <thread>

#include "os/tcp.hpp"
#include "support/text.hpp"

namespace vemtra {
namespace {

using Clock = std::chrono::steady_clock;

// Kind Other: the budget ran out before an attempt could start.
constexpr std::string_view kTimeLimitMessage =
    "Vemtra local server did not become ready within the startup time limit. See server.log in the app data "
    "directory.";
constexpr std::string_view kServerStoppedMessage =
    "The local Vemtra server stopped before startup completed. See server.log in the app data directory.";
// Kind TimedOut, which wait_until_ready retries.
constexpr std::string_view kResponseTimedOutMessage = "The local readiness response timed out.";
// Kind InvalidData, which is final: the peer closed, or too many bytes arrived without a complete
// head.
constexpr std::string_view kInvalidResponseMessage =
    "The saved local address returned an invalid readiness response. Vemtra did not open it.";
// Every refusal of a complete head uses this text with kind InvalidData, so any of them ends the
// waiting.
constexpr std::string_view kUnverifiedServiceMessage =
    "An unverified service answered at the saved local address. Vemtra did not open it. Close other Vemtra "
    "windows and retry; preserve the saved address.";

// "Connection: close" asks the server to end the connection after it answers. The port fills the
// Host header.
constexpr std::string_view kRequestFormat =
    "GET /api/desktop/ready HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\nCache-Control: no-cache\r\n\r\n";
// Written in lower case because is_instance_header folds only the received name.
constexpr std::string_view kInstanceHeaderName = "x-vemtra-instance";
constexpr std::string_view kHeadTerminator = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

std::unexpected<IoError> unverified() {
  return io_error(IoErrorKind::InvalidData, std::string(kUnverifiedServiceMessage));
}

// The first two tokens of the status line, split at runs of White_Space.
bool is_accepted_status_line(std::string_view line) {
  std::string_view tokens[2];
  std::size_t count = 0;
  std::size_t token_start = 0;
  std::size_t at = 0;
  while (count < 2) {
    // The end of the line or an undecodable sequence ends the current token and then the loop.
    // Runs of white space make no empty tokens: "HTTP/1.1  204 No Content" gives "HTTP/1.1" and
    // "204".
    const auto decoded = at < line.size() ? decode_utf8_front(line.substr(at)) : std::nullopt;
    const bool ends_token = !decoded || is_white_space(decoded->value);
    if (ends_token && at > token_start) tokens[count++] = line.substr(token_start, at - token_start);
    if (!decoded) break;
    at += decoded->length;
    if (ends_token) token_start = at;
  }
  // Only status 204 passes, so "HTTP/1.1 200 OK" is refused. The reason phrase is never looked at.
  return count == 2 && (tokens[0] == "HTTP/1.1" || tokens[0] == "HTTP/1.0") && tokens[1] == "204";
}

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_|~`").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// TAB and bytes from 0x80 are allowed; other controls are not.
bool is_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Refuses 0x00-0x08, 0x0A-0x1F and DEL. TAB and bytes from 0x80 pass; UTF-8 is checked in
    // check_response_head.
    if ((byte <= 0x08) || (byte >= 0x0A && byte <= 0x1F) || byte == 0x7F) return false;
  }
  return true;
}

// Reads the header lines after the status line and returns the trimmed
// value of the one instance header, or none when the head is refused.
std::optional<std::string_view> instance_value(std::string_view headers) {
  std::optional<std::string_view> found;
  while (!headers.empty()) {
    const std::size_t end = headers.find(kLineEnd);
    const std::string_view line = headers.substr(0, end);
    // A last line without CR LF runs to the end, and headers then becomes empty, which ends the
    // loop.
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + kLineEnd.size());
    const std::size_t colon = line.find(':');
    // Any line without a colon refuses the whole head. That includes a folded continuation line.
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    // The name must be token characters only, so a space before the colon is refused. White space
    // around the value is trimmed later.
    if (!is_header_name(name) || !is_header_value(value)) return std::nullopt;
    if (name.size() == kInstanceHeaderName.size() && is_instance_header(name)) {
      // A second instance header refuses the head, even when it is equal to the first.
      if (found) return std::nullopt;  // two instance headers, even equal ones
      found = trim_white_space(value);
    }
  }
  return found;
}

// Reads until the head is complete; gives its end offset.
IoResult<std::size_t> read_head(os::TcpStream& stream, std::string& received, Clock::time_point deadline) {
  received.reserve(HEAD_READ_LIMIT + PROBE_READ_SIZE);
  // Reading stops once more than 16383 bytes are held. Each read adds at most 1024 bytes, so at
  // most 17407 bytes are held.
  while (received.size() <= HEAD_READ_LIMIT && Clock::now() < deadline) {
    const std::size_t held = received.size();
    received.resize(held + PROBE_READ_SIZE);
    auto got = stream.read_some(std::as_writable_bytes(std::span(received).subspan(held)));
    // The buffer grows by one read size, is read into at its tail, and then shrinks to what
    // arrived. This holds even when the read fails.
    received.resize(held + (got ? *got : 0));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;  // the peer closed
    // The whole buffer is searched each time, so a terminator split across two reads is still
    // found.
    if (const std::size_t end = received.find(kHeadTerminator); end != std::string::npos) return end;
  }
  // The deadline is tested only between reads, so one read may run past it by up to the socket
  // time-out. A read error returns above with its own kind.
  if (Clock::now() >= deadline) return io_error(IoErrorKind::TimedOut, std::string(kResponseTimedOutMessage));
  return io_error(IoErrorKind::InvalidData, std::string(kInvalidResponseMessage));
}

// One connection, one request, one verdict; the connection closes on return.
IoResult<void> attempt_readiness(std::uint16_t port, std::string_view nonce, std::string_view request,
                                 const ReadinessLimits& limits) {
  // A refused connection while the server is not yet listening keeps its own kind and is retried.
  auto stream = os::connect_loopback(port, limits.io_timeout);
  if (!stream) return std::unexpected(stream.error());
  if (auto set = stream->set_read_timeout(limits.io_timeout); !set) return set;
  if (auto set = stream->set_write_timeout(limits.io_timeout); !set) return set;
  if (auto written = stream->write_all(request); !written) return written;
  // The response window starts only after the whole request is written.
  const Clock::time_point response_deadline = Clock::now() + limits.response_window;
  std::string received;
  auto head_end = read_head(*stream, received, response_deadline);
  if (!head_end) return std::unexpected(head_end.error());
  return check_response_head(received, *head_end, nonce);
}

IoResult<void> check_still_running(const ServerExitCheck& has_exited) {
  auto exited = has_exited();
  if (!exited) return std::unexpected(exited.error());
  if (*exited) return io_error(IoErrorKind::Other, std::string(kServerStoppedMessage));
  return {};
}

}  // namespace

IoResult<void> check_response_head(std::string_view received, std::size_t head_end, std::string_view nonce) {
  // A head ending past 16380 is refused, even though the buffer may hold more.
  if (head_end > HEAD_END_LIMIT) return unverified();
  // UTF-8 is checked over the head and its terminator, not over the body.
  if (!is_valid_utf8(received.substr(0, head_end + kHeadTerminator.size()))) return unverified();
  const std::string_view head = received.substr(0, head_end);
  const std::size_t status_end = head.find(kLineEnd);
  // Without a CR LF the whole head is the status line. The headers are then empty, instance_value
  // gives none, and the head is refused.
  if (!is_accepted_status_line(head.substr(0, status_end))) return unverified();
  const std::string_view headers =
      status_end == std::string_view::npos ? std::string_view() : head.substr(status_end + kLineEnd.size());
  const std::optional<std::string_view> value = instance_value(headers);
  // The trimmed value must equal the nonce byte for byte. A missing or different nonce is refused.
  if (!value || *value != nonce) return unverified();
  return {};
}

bool is_instance_header(std::string_view name) {
  if (name.size() != kInstanceHeaderName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // Only ASCII A to Z is folded to lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kInstanceHeaderName[i]) return false;
  }
  return true;
}

IoResult<void> wait_until_ready(const ServerExitCheck& has_exited, std::uint16_t port, std::string_view nonce,
                                ReadinessLimits limits) {
  const Clock::time_point deadline = Clock::now() + limits.time_limit;
  const std::string request = fmt::format(kRequestFormat, port);
  for (;;) {
    // The deadline is tested before each attempt, so an attempt that starts just before it may end
    // after it.
    if (Clock::now() >= deadline) return io_error(IoErrorKind::Other, std::string(kTimeLimitMessage));
    // An error from the exit check itself is returned, as is a stopped server.
    if (auto running = check_still_running(has_exited); !running) return running;
    auto outcome = attempt_readiness(port, nonce, request, limits);
    // After a good answer the process is asked once more, so a server that answered and then
    // exited is reported as stopped.
    if (outcome) return check_still_running(has_exited);
    // A wrong or broken answer is final; anything else may be a server still starting.
    if (outcome.error().kind() == IoErrorKind::InvalidData) return outcome;
    // Pauses before retrying errors such as a refused connection or a time-out.
    std::this_thread::sleep_for(PROBE_RETRY_PAUSE);
  }
}

IoResult<void> wait_until_ready(ServerChild& server, std::uint16_t port, std::string_view nonce,
                                ReadinessLimits limits) {
  const ServerExitCheck has_exited = [&server]() -> IoResult<bool> {
    auto status = server.process().try_wait();
    if (!status) return std::unexpected(status.error());
    // try_wait gives an empty status while the child runs and a filled one once it has exited.
    return status->has_value();
  };
  return wait_until_ready(has_exited, port, nonce, limits);
}

}  // namespace vemtra
