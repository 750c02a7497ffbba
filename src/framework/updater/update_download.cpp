// The download of an update: the installer fetched whole into memory, then
// verified with minisign against the configured public key.
#include <fmt/format.h>

#include "framework/updater/updater_plugin.hpp"
#include "framework/updater/updater_settings.hpp"
#include "os/https.hpp"
#include "support/minisign.hpp"

namespace vemtra::framework::updater {
namespace {

// The reason phrases of RFC 9110 and its companions, so that the message
// does not depend on what a server (or HTTP/2, which has none) sends.
std::string_view standard_reason(int status) {
  // Codes not listed here, including every 2xx code, give an empty view, which status_text treats
  // as unknown.
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// The standard phrase is preferred, then the server's own, then the bare number. For example, 404
// with the server reason "Nope" gives "404 Not Found", and 599 with no reason gives "599".
std::string status_text(const os::HttpsResponse& response) {
  std::string_view reason = standard_reason(response.status);
  if (reason.empty()) reason = response.reason;
  if (reason.empty()) return std::to_string(response.status);
  return fmt::format("{} {}", response.status, reason);
}

// The whole body is held in memory and checked against the signature before it is returned, so
// bytes that fail verification never reach the caller.
FrameworkResult<std::vector<std::uint8_t>> fetch_verified(const std::string& url, const std::string& signature,
                                                          const detail::UpdaterSettings& settings) {
  os::HttpsRequest request;
  request.url = url;
  request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", std::string(detail::kUserAgent)}};
  request.test_ca_file = settings.test_ca_file;
  auto response = os::https_get(request);
  if (!response) return framework_error(response.error().text());
  if (response->status < 200 || response->status > 299) {
    // kDownloadFailed is filled with the status text, and the whole message is wrapped in
    // backticks.
    return framework_error("`" + fmt::format(fmt::runtime(kDownloadFailed), status_text(*response)) + "`");
  }
  // The configured public key and the manifest's signature text are checked against the exact
  // bytes received.
  auto verified = verify_minisign_base64(settings.settings.pubkey, signature, response->body);
  if (!verified) return framework_error(verified.error().text());
  return std::move(response->body);
}

}  // namespace

Task<FrameworkResult<std::vector<std::uint8_t>>> AvailableUpdate::download(ChunkCallback on_chunk,
                                                                           FinishCallback on_finish) const {
  // Awaiting named objects only (see Updater::check).
  std::shared_ptr<const detail::UpdaterSettings> settings = settings_;
  // The address, signature and settings are captured by value, so the blocking job does not depend
  // on this object while it runs.
  auto job = app_->async_runtime().spawn_blocking(
      [settings, url = download_url_, signature = signature_] { return fetch_verified(url, signature, *settings); });
  auto joined = co_await job;
  // The job failed to run or join; a failed fetch is instead passed on unchanged below, without
  // calling either callback.
  if (!joined) co_return framework_error(joined.error().text);
  FrameworkResult<std::vector<std::uint8_t>>& bytes = *joined;
  if (bytes) {
    // The body arrives whole from the client: one chunk, then the end.
    if (on_chunk) on_chunk(bytes->size(), static_cast<std::uint64_t>(bytes->size()));
    if (on_finish) on_finish();
  }
  // On failure neither callback has run, and the error from fetch_verified is returned as it is.
  co_return std::move(bytes);
}

}  // namespace vemtra::framework::updater
