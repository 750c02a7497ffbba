// POSIX: the HTTPS client on libcurl, with the system's CA bundle and the
// proxy that the environment names (https_proxy, no_proxy, ...).
#include "os/https.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace vemtra::os {
namespace {

constexpr std::string_view kRequestFailed = "request to {} failed: {}";
constexpr std::string_view kBodyTooLarge = "the response body is larger than {} bytes";
constexpr std::string_view kHeadersTooLarge = "the response headers are larger than {} bytes";
constexpr std::string_view kInterimTooLarge = "the server sent more than {} bytes of interim (1xx) answers";
constexpr std::string_view kHeaderLineTooLong = "the server sent a header line longer than {} bytes";
constexpr std::string_view kTrailerLineTooLong = "the server sent a trailer line longer than this client takes";
constexpr std::string_view kSentTooMuch = "the server sent more than {} bytes for a body of at most {} bytes";
constexpr std::string_view kNotHttps = "only https addresses are allowed";
constexpr std::string_view kIdle = "the server sent nothing for {} ms";
constexpr std::string_view kNoMemory = "there is not enough memory for the response";
constexpr long kMaxRedirects = 10;

static_assert(kHttpsMaxHeaderLineSize == CURL_MAX_HTTP_HEADER, "the header line bound is libcurl's");

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

using Clock = std::chrono::steady_clock;

// What the callbacks fill while the transfer runs.
struct Transfer {
  HttpsResponse response;
  std::size_t max_body_size = 0;
  bool body_too_large = false;
  std::size_t max_header_size = 0;
  std::size_t header_bytes = 0;  // of the response under way and its interim answers
  bool interim = false;          // the head under way is an interim (1xx) answer's
  bool in_head = true;           // no final head is complete yet
  bool headers_too_large = false;
  std::size_t max_header_line_size = 0;
  bool header_line_too_long = false;
  std::size_t max_received = 0;
  std::size_t received = 0;  // everything, as it came off the connection
  bool out_of_memory = false;
  std::chrono::milliseconds idle_timeout{};
  Clock::time_point last_activity = Clock::now();
  bool went_idle = false;
};

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// "HTTP/1.1 404 Not Found": everything after the code.
std::string reason_of_status_line(std::string_view line) {
  const auto code_start = line.find(' ');
  if (code_start == std::string_view::npos) return {};
  const auto reason_start = line.find(' ', code_start + 1);
  if (reason_start == std::string_view::npos) return {};
  return std::string(trim_spaces(line.substr(reason_start + 1)));
}

// No exception may cross curl's C frames: memory that cannot be had ends the
// transfer, and the request fails with its own text.
template <typename Take>
std::size_t taken_or_refused(Transfer& transfer, Take take) {
  try {
    return take();
  } catch (const std::bad_alloc&) {
    transfer.out_of_memory = true;
    return 0;
  }
}

// curl's own debug output is the one place that shows the bytes as they
// came: status lines, headers, chunk framing and trailers, not only the
// body that the write callback gets.
int on_debug(CURL*, curl_infotype type, char*, std::size_t size, void* user) {
  if (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN) static_cast<Transfer*>(user)->received += size;
  return 0;
}

// The debug callback cannot end a transfer; the others check for it.
bool sent_too_much(const Transfer& transfer) { return transfer.received > transfer.max_received; }

bool is_interim_status_line(std::string_view line) {
  const auto code = line.find(' ');
  return code != std::string_view::npos && code + 1 < line.size() && line[code + 1] == '1';
}

// A status line starts the next answer's head. Interim answers count toward
// the head of the answer they precede; a redirect's answer starts afresh.
void start_head(Transfer& transfer, std::string_view status_line) {
  if (!transfer.interim) transfer.header_bytes = 0;
  transfer.interim = is_interim_status_line(status_line);
  transfer.in_head = true;
}

// Called once per header line of every response, redirects included, and
// for each trailer line.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.last_activity = Clock::now();
  if (sent_too_much(transfer)) return 0;
  const std::string_view line(data, size * count);
  const bool status_line = line.starts_with("HTTP/");
  if (status_line) start_head(transfer, line);
  if (line.size() > transfer.max_header_line_size) {
    transfer.header_line_too_long = true;
    return 0;
  }
  if (line.size() > transfer.max_header_size - transfer.header_bytes) {
    transfer.headers_too_large = true;
    return 0;  // curl then ends the transfer with a write error
  }
  transfer.header_bytes += line.size();
  if ((line == "\r\n" || line == "\n") && !transfer.interim) transfer.in_head = false;
  return taken_or_refused(transfer, [&] {
    if (status_line) {
      transfer.response.reason = reason_of_status_line(line);
      transfer.response.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      transfer.response.headers.push_back(
          {std::string(trim_spaces(line.substr(0, colon))), std::string(trim_spaces(line.substr(colon + 1)))});
    }
    return line.size();
  });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.last_activity = Clock::now();
  if (sent_too_much(transfer)) return 0;
  const std::size_t length = size * count;
  auto& body = transfer.response.body;
  if (length > transfer.max_body_size - body.size()) {
    transfer.body_too_large = true;
    return 0;  // curl then ends the transfer with a write error
  }
  return taken_or_refused(transfer, [&] {
    body.insert(body.end(), reinterpret_cast<const std::uint8_t*>(data),
                reinterpret_cast<const std::uint8_t*>(data) + length);
    return length;
  });
}

// curl calls this at least once a second while a transfer runs, also when
// nothing arrives; its own low-speed check averages over several seconds and
// would let a trickle of bytes pass for silence and the other way round.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (sent_too_much(transfer)) return 1;
  if (Clock::now() - transfer.last_activity <= transfer.idle_timeout) return 0;
  transfer.went_idle = true;
  return 1;
}

IoErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return IoErrorKind::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return IoErrorKind::PermissionDenied;
    case CURLE_FILESIZE_EXCEEDED: return IoErrorKind::InvalidData;
    default: return IoErrorKind::Other;
  }
}

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool names_accept(const HttpHeader& header) {
  constexpr std::string_view kAccept = "accept";
  if (header.name.size() != kAccept.size()) return false;
  for (std::size_t i = 0; i < kAccept.size(); ++i) {
    const char c = header.name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kAccept[i]) return false;
  }
  return true;
}

HeaderList header_list(const std::vector<HttpHeader>& headers) {
  curl_slist* list = nullptr;
  // curl would add "Accept: */*" of its own; "Accept:" tells it not to.
  if (std::none_of(headers.begin(), headers.end(), names_accept)) list = curl_slist_append(list, "Accept:");
  for (const auto& header : headers) {
    // "Name;" is curl's way to send a header with an empty value.
    const auto line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) break;
    list = grown;
  }
  return HeaderList(list);
}

void set_options(CURL* curl, const HttpsRequest& request, curl_slist* headers, Transfer& transfer,
                 char* error_text) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // HTTP/1.1 as WinHTTP speaks by default: its status line carries the
  // reason phrase that error messages show.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_size));
  if (!request.test_ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.test_ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);  // only for on_debug: nothing is printed
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
}

// A line is refused here once it is whole; a longer one than curl takes
// ends the transfer before that, and curl says "Out of memory". A real
// shortage of memory in that very step is all but unheard of, so the text
// says what the server sent.
std::optional<std::string> line_too_long(const HttpsRequest& request, const Transfer& transfer, CURLcode result,
                                         std::string_view curl_text) {
  if (transfer.out_of_memory) return std::nullopt;
  if (transfer.header_line_too_long || (result == CURLE_OUT_OF_MEMORY && transfer.in_head)) {
    return fmt::format(fmt::runtime(kHeaderLineTooLong),
                       std::min(request.max_header_line_size, kHttpsMaxHeaderLineSize));
  }
  if (result == CURLE_RECV_ERROR && curl_text.starts_with("Out of memory in chunked")) {
    return std::string(kTrailerLineTooLong);
  }
  return std::nullopt;
}

// The bound a transfer ran into, in this program's words, if any.
std::optional<IoError> bound_error(const HttpsRequest& request, const Transfer& transfer, CURLcode result,
                                   std::string_view curl_text) {
  const auto error = [&](IoErrorKind kind, std::string detail) {
    return IoError(kind, fmt::format(fmt::runtime(kRequestFailed), request.url, detail));
  };
  if (transfer.body_too_large || result == CURLE_FILESIZE_EXCEEDED) {
    return error(IoErrorKind::InvalidData, fmt::format(fmt::runtime(kBodyTooLarge), request.max_body_size));
  }
  if (transfer.headers_too_large) {
    const auto text = transfer.interim ? kInterimTooLarge : kHeadersTooLarge;
    return error(IoErrorKind::InvalidData, fmt::format(fmt::runtime(text), request.max_header_size));
  }
  if (sent_too_much(transfer)) {
    return error(IoErrorKind::InvalidData,
                 fmt::format(fmt::runtime(kSentTooMuch), transfer.max_received, request.max_body_size));
  }
  if (auto line = line_too_long(request, transfer, result, curl_text)) return error(IoErrorKind::InvalidData, *line);
  if (transfer.out_of_memory) return error(IoErrorKind::Other, std::string(kNoMemory));
  if (transfer.went_idle) {
    return error(IoErrorKind::TimedOut, fmt::format(fmt::runtime(kIdle), request.idle_timeout.count()));
  }
  return std::nullopt;
}

std::size_t saturating_sum(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

}  // namespace

IoResult<HttpsResponse> https_get(const HttpsRequest& request) {
  if (!request.url.starts_with("https://")) {
    return io_error(IoErrorKind::InvalidData, fmt::format(fmt::runtime(kRequestFailed), request.url, kNotHttps));
  }
  ensure_curl_initialised();
  EasyHandle curl(curl_easy_init());
  if (!curl) return io_error(IoErrorKind::Other, fmt::format(fmt::runtime(kRequestFailed), request.url, "no memory"));

  Transfer transfer;
  transfer.max_body_size = request.max_body_size;
  transfer.max_header_size = request.max_header_size;
  transfer.max_header_line_size = request.max_header_line_size;
  transfer.max_received = saturating_sum(request.max_body_size, request.max_framing_size);
  transfer.idle_timeout = request.idle_timeout;
  const HeaderList headers = header_list(request.headers);
  char error_text[CURL_ERROR_SIZE] = {};
  set_options(curl.get(), request, headers.get(), transfer, error_text);

  const CURLcode result = curl_easy_perform(curl.get());
  const std::string curl_text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
  if (auto bound = bound_error(request, transfer, result, curl_text)) return std::unexpected(std::move(*bound));
  if (result != CURLE_OK) {
    return io_error(kind_of(result), fmt::format(fmt::runtime(kRequestFailed), request.url, curl_text));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  return std::move(transfer.response);
}

}  // namespace vemtra::os
