// Windows: the HTTPS client on WinHTTP, which verifies servers against the
// system's certificate store and takes the system's proxy settings. WinHTTP
// takes chunk framing and trailers apart inside its reads and shows the
// program none of it: here the head, the body and the time are bounded.
#include "os/https.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "os/system_error.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::os {
namespace {

// Message templates filled in at run time through fmt::runtime; kRequestFailed wraps every failure
// with the address and a detail.
constexpr std::string_view kRequestFailed = "request to {} failed: {}";
constexpr std::string_view kBodyTooLarge = "the response body is larger than {} bytes";
constexpr std::string_view kHeadersTooLarge = "the response headers are larger than {} bytes";
constexpr std::string_view kHeaderLineTooLong = "the server sent a header line longer than {} bytes";
constexpr std::string_view kNotHttps = "only https addresses are allowed";
constexpr std::string_view kTotalTimeout = "the request took longer than its time limit";
constexpr std::string_view kNoPrivateCa = "this client trusts the system's certificate store only";
constexpr std::string_view kNoMemory = "there is not enough memory for the response";
// WinHTTP follows at most this many redirects on its own.
constexpr DWORD kMaxRedirects = 10;
// Each read asks for at most 64 KiB, and never for more than has arrived.
constexpr DWORD kReadChunk = 64 * 1024;

using Clock = std::chrono::steady_clock;

// unique_ptr calls the deleter only for a non-null handle, so WinHttpCloseHandle is never given
// null.
struct HandleCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, HandleCloser>;

// For systems whose winhttp.dll carries no message texts (Wine).
const wchar_t* fallback_text(DWORD code) {
  // Used only when FormatMessageW finds no text in winhttp.dll; any code not listed gets the
  // generic text.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return L"The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return L"The server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return L"A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return L"The connection with the server was reset or terminated";
    case ERROR_WINHTTP_REDIRECT_FAILED: return L"The redirection failed";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return L"An error occurred in the secure channel support";
    case ERROR_WINHTTP_SECURE_FAILURE: return L"The server's certificate is not valid";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return L"The server response could not be parsed";
    default: return L"WinHTTP error";
  }
}

// Builds the request's errors with its address. It keeps a reference to the address string, so
// that string must outlive it.
class RequestError {
 public:
  explicit RequestError(const std::string& url) : url_(url) {}

  // For failures this code finds itself, with no system code attached.
  std::unexpected<IoError> operator()(IoErrorKind kind, std::string_view detail) const {
    return io_error(kind, fmt::format(fmt::runtime(kRequestFailed), url_, detail));
  }

  // WinHTTP's own codes have their texts in winhttp.dll, not in the system's table.
  std::unexpected<IoError> last() const {
    // Read first, before any other call can overwrite it.
    const DWORD code = GetLastError();
    // Codes outside WinHTTP's range go through error_from_code, and their kind and text are kept.
    if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) {
      const IoError error = error_from_code(static_cast<long>(code));
      return (*this)(error.kind(), error.text());
    }
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // With no text in the module, the fallback is used; the line break FormatMessageW puts at the
    // end is trimmed next.
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring(fallback_text(code));
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    // Only timeouts and certificate failures get a kind of their own; the code is kept with the
    // error in every case.
    const IoErrorKind kind = code == ERROR_WINHTTP_TIMEOUT           ? IoErrorKind::TimedOut
                             : code == ERROR_WINHTTP_SECURE_FAILURE ? IoErrorKind::PermissionDenied
                                                                    : IoErrorKind::Other;
    return std::unexpected(IoError::from_os(kind, static_cast<long>(code),
                                            fmt::format(fmt::runtime(kRequestFailed), url_, narrow(text))));
  }

 private:
  const std::string& url_;
};

// Clamps to the range 1 to 0x7FFFFFFF ms, so the value fits both the int and the DWORD parameters.
// For example, 0 or a negative duration becomes 1, and 5 s becomes 5000.
DWORD milliseconds(std::chrono::milliseconds duration) {
  return static_cast<DWORD>(std::clamp<std::int64_t>(duration.count(), 1, 0x7FFFFFFF));
}

// The automatic proxy (WPAD, PAC, the user's settings) exists from Windows
// 8.1 on; older systems refuse it and get their default proxy instead.
InternetHandle open_session() {
  // No agent string is given, and proxy name and bypass come from the automatic settings.
  InternetHandle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  // Only a refusal of the automatic proxy type leads to the second try; any other failure returns
  // the empty handle.
  if (!session && GetLastError() == ERROR_INVALID_PARAMETER) {
    session.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  }
  return session;
}

struct UrlParts {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
};

std::optional<UrlParts> split_https_url(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  UrlParts out;
  out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  out.port = parts.nPort;
  out.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) out.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (out.path.empty()) out.path = L"/";
  return out;
}

// All headers go in one block separated by CRLF, and REPLACE overwrites a header of the same name.
// An empty list succeeds without any call.
bool add_headers(HINTERNET request, const std::vector<HttpHeader>& headers) {
  std::wstring block;
  for (const auto& header : headers) block += widen(header.name + ": " + header.value + "\r\n");
  if (block.empty()) return true;
  return WinHttpAddRequestHeaders(request, block.c_str(), static_cast<DWORD>(block.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE) != FALSE;
}

// The first call only learns the size in bytes; any error other than a buffer that is too small,
// such as an absent header, gives nullopt. After the second call, bytes holds the length without
// the null, and the string is cut to that.
std::optional<std::wstring> query_text(HINTERNET request, DWORD what) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The raw head's lines, each with its end.
std::vector<std::string_view> head_lines(std::string_view head) {
  // Each line keeps its CRLF, and a last piece without one is kept whole, so A\r\nB gives A\r\n
  // and B. The blank line that closes the head is a line of its own.
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const auto end = head.find("\r\n");
    lines.push_back(head.substr(0, end == std::string_view::npos ? head.size() : end + 2));
    head.remove_prefix(lines.back().size());
  }
  return lines;
}

// The raw head without its status line, one "Name: value" a line.
std::vector<HttpHeader> parse_headers(const std::vector<std::string_view>& lines) {
  std::vector<HttpHeader> headers;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto line = lines[i].substr(0, lines[i].find("\r\n"));
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      headers.push_back({std::string(trim_spaces(line.substr(0, colon))), std::string(trim_spaces(line.substr(colon + 1)))});
    }
  }
  return headers;
}

// Only ASCII letters are folded; strings of different lengths never match.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A declared length above the limit fails before any of the body is read.
bool declares_too_large(const std::vector<HttpHeader>& headers, std::size_t limit) {
  // Every Content-Length header is checked. from_chars stops at the first non-digit, so 12abc
  // reads as 12. A value with no leading digit is ignored, and one too large for 64 bits counts as
  // too large.
  for (const auto& header : headers) {
    if (!equals_ignoring_case(header.name, "content-length")) continue;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(header.value.data(), header.value.data() + header.value.size(), length);
    if (error == std::errc::result_out_of_range) return true;
    if (error == std::errc() && length > limit) return true;
  }
  return false;
}

// WinHTTP has no limit for a whole request: each wait for the server gets
// what is left of it, when that is shorter than the idle limit.
class WaitLimit {
 public:
  // The deadline is fixed when the limit is built, before the connection opens, so opening and
  // sending count against the total too.
  explicit WaitLimit(const HttpsRequest& request)
      : deadline_(Clock::now() + request.total_timeout), idle_(milliseconds(request.idle_timeout)) {}

  // False when the whole request's time is up.
  bool limit_next_wait(HINTERNET request) const {
    // With a 30 s total, a 10 s idle limit and 25 s already gone, left is 5000 ms, so the next
    // wait gets 5000 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return false;
    DWORD wait = std::min(idle_, milliseconds(left));
    // The wait for the response head and each wait for body data both get the same bound.
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    return true;
  }

 private:
  Clock::time_point deadline_;
  DWORD idle_;
};

// The session, the connection and the request, closed in reverse order.
struct OpenRequest {
  InternetHandle session;
  InternetHandle connection;
  InternetHandle request;
};

// Opens the session, the connection and the request, in that order. On a failure it returns, and
// the handles opened so far are closed when open goes out of scope.
IoResult<OpenRequest> open_request(const HttpsRequest& request, const UrlParts& url, const RequestError& fail) {
  OpenRequest open;
  open.session = open_session();
  if (!open.session) return fail.last();
  const auto connect = static_cast<int>(milliseconds(request.connect_timeout));
  const auto idle = static_cast<int>(milliseconds(request.idle_timeout));
  // The connect limit covers both name resolution and connecting; the idle limit covers both
  // sending and receiving.
  if (!WinHttpSetTimeouts(open.session.get(), connect, connect, idle, idle)) return fail.last();
  open.connection.reset(WinHttpConnect(open.session.get(), url.host.c_str(), url.port, 0));
  if (!open.connection) return fail.last();
  // WINHTTP_FLAG_SECURE makes the request use TLS; GET is the only method.
  open.request.reset(WinHttpOpenRequest(open.connection.get(), L"GET", url.path.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!open.request) return fail.last();
  // Redirects from https to http are refused, and the head size limit is capped at 0x7FFFFFFF for
  // WinHTTP's option.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  DWORD redirects = kMaxRedirects;
  DWORD header_size = static_cast<DWORD>(std::min<std::size_t>(request.max_header_size, 0x7FFFFFFF));
  WinHttpSetOption(open.request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  WinHttpSetOption(open.request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
  WinHttpSetOption(open.request.get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &header_size, sizeof header_size);
  if (!add_headers(open.request.get(), request.headers)) return fail.last();
  return open;
}

// Used both when WinHTTP refuses the head and by the check in read_head, so both cases give the
// same text.
std::unexpected<IoError> headers_too_large(std::size_t limit, const RequestError& fail) {
  return fail(IoErrorKind::InvalidData, fmt::format(fmt::runtime(kHeadersTooLarge), limit));
}

// Status, reason phrase and headers of the final response. WinHTTP refuses
// larger headers itself, but a WinHTTP that ignores that option (Wine's)
// hands them over whole, so they are measured here too.
IoResult<HttpsResponse> read_head(HINTERNET request, const HttpsRequest& limits, const RequestError& fail) {
  HttpsResponse response;
  DWORD status = 0;
  DWORD status_size = sizeof status;
  // The status code comes back as a number rather than as text.
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
    return fail.last();
  }
  response.status = static_cast<int>(status);
  // A reason or head that cannot be read becomes empty rather than an error.
  response.reason = narrow(query_text(request, WINHTTP_QUERY_STATUS_TEXT).value_or(L""));
  const std::string head = narrow(query_text(request, WINHTTP_QUERY_RAW_HEADERS_CRLF).value_or(L""));
  // The bound counts narrowed bytes, line endings included.
  if (head.size() > limits.max_header_size) return headers_too_large(limits.max_header_size, fail);
  // WinHTTP takes any line the head's bound allows; libcurl does not.
  const auto lines = head_lines(head);
  // A line's length includes its CRLF: with a limit of 8, Ab: cd\r\n passes and Ab: cde\r\n does
  // not.
  const auto longer = [&](std::string_view line) { return line.size() > limits.max_header_line_size; };
  if (std::any_of(lines.begin(), lines.end(), longer)) {
    return fail(IoErrorKind::InvalidData, fmt::format(fmt::runtime(kHeaderLineTooLong), limits.max_header_line_size));
  }
  response.headers = parse_headers(lines);
  return response;
}

// Asks what has arrived before each read: a read for more than that may
// wait for the rest of its buffer, past every limit.
IoResult<void> read_body(HINTERNET request, std::size_t max_body_size, const WaitLimit& limit,
                         std::vector<std::uint8_t>& body, const RequestError& fail) {
  const auto too_large = [&] {
    return fail(IoErrorKind::InvalidData, fmt::format(fmt::runtime(kBodyTooLarge), max_body_size));
  };
  std::vector<std::uint8_t> chunk(kReadChunk);
  // Each round renews the wait bound, asks what has arrived, and reads no more than that; 0
  // available or 0 read means the body has ended.
  for (;;) {
    // If the deadline passes between reads, the request ends as TimedOut.
    if (!limit.limit_next_wait(request)) return fail(IoErrorKind::TimedOut, kTotalTimeout);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) return fail.last();
    if (available == 0) return {};
    DWORD read = 0;
    if (!WinHttpReadData(request, chunk.data(), std::min(available, kReadChunk), &read)) return fail.last();
    if (read == 0) return {};
    // The body never grows past max_body_size, so the subtraction cannot wrap. With a limit of 100
    // and 90 bytes held, a read of 11 fails.
    if (read > max_body_size - body.size()) return too_large();
    // Running out of memory becomes an error rather than an exception.
    try {
      body.insert(body.end(), chunk.begin(), chunk.begin() + read);
    } catch (const std::bad_alloc&) {
      return fail(IoErrorKind::Other, kNoMemory);
    }
  }
}

}  // namespace

// Checks run in this order: no private CA, an https address, opening, sending and the head, the
// declared length, then the body. The first failure ends the call.
IoResult<HttpsResponse> https_get(const HttpsRequest& request) {
  const RequestError fail(request.url);
  if (!request.test_ca_file.empty()) return fail(IoErrorKind::Other, kNoPrivateCa);
  const auto url = split_https_url(widen(request.url));
  if (!request.url.starts_with("https://") || !url) return fail(IoErrorKind::InvalidData, kNotHttps);

  const WaitLimit limit(request);
  auto open = open_request(request, *url, fail);
  if (!open) return std::unexpected(open.error());
  HINTERNET http = open->request.get();
  // The wait bound is set before sending, so the wait for the response head is bounded too.
  if (!limit.limit_next_wait(http)) return fail(IoErrorKind::TimedOut, kTotalTimeout);
  if (!WinHttpSendRequest(http, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(http, nullptr)) {
    // A head over the size limit is reported with the same text as the check in read_head.
    if (GetLastError() == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW) return headers_too_large(request.max_header_size, fail);
    return fail.last();
  }
  auto response = read_head(http, request, fail);
  if (!response) return response;
  if (declares_too_large(response->headers, request.max_body_size)) {
    return fail(IoErrorKind::InvalidData, fmt::format(fmt::runtime(kBodyTooLarge), request.max_body_size));
  }
  // The body is read straight into the response, and the response is returned only if reading
  // succeeds.
  if (auto body = read_body(http, request.max_body_size, limit, response->body, fail); !body) {
    return std::unexpected(body.error());
  }
  return response;
}

}  // namespace vemtra::os
