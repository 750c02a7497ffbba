#include "os/https.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <fmt/format.h>

#if !defined(_WIN32)
#include "os/testing/address_space_limit.hpp"
#endif

namespace vemtra::os {
namespace {

using namespace std::chrono_literals;

// The servers that start_https_test_server.sh started for this run, and how
// the client trusts their authority: through `test_ca_file` ("file"), or
// because the authority is in the Root store of the Wine prefix ("wine").
struct TestServers {
  std::filesystem::path dir;
  std::map<std::string, int> ports;
  bool under_wine = false;
};

const TestServers& servers() {
  static const TestServers loaded = [] {
    TestServers s;
    const char* dir = std::getenv("VEMTRA_HTTPS_TEST_SERVER");
    if (dir == nullptr) return s;
    s.dir = dir;
    std::ifstream in(s.dir / "ports");
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) s.ports[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    }
    std::string trust;
    std::ifstream(s.dir / "trust") >> trust;
    s.under_wine = trust == "wine";
    return s;
  }();
  return loaded;
}

int port_of(std::string_view server) {
  const auto& ports = servers().ports;
  const auto found = ports.find(std::string(server));
  EXPECT_NE(found, ports.end()) << "no " << server << " test server";
  return found == ports.end() ? 1 : found->second;
}

// Wine 8 matches only DNS names of a certificate, not IP addresses, so the
// servers are addressed by name (they listen on 127.0.0.1).
std::string url_of(std::string_view server, std::string_view path) {
  return fmt::format("https://localhost:{}{}", port_of(server), path);
}

HttpsRequest request_to(std::string_view server, std::string_view path) {
  HttpsRequest request;
  request.url = url_of(server, path);
  request.connect_timeout = 5s;
  request.idle_timeout = 5s;
  request.total_timeout = 20s;
  return request;
}

// A request to the server whose certificate comes from the tests' authority.
HttpsRequest trusted_request(std::string_view path) {
  auto request = request_to("trusted", path);
  if (!servers().under_wine) request.test_ca_file = servers().dir / "ca.crt";
  return request;
}

const HttpHeader* find_header(const HttpsResponse& response, std::string_view name) {
  for (const auto& header : response.headers) {
    if (header.name.size() == name.size() &&
        std::equal(name.begin(), name.end(), header.name.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); })) {
      return &header;
    }
  }
  return nullptr;
}

std::string body_text(const HttpsResponse& response) { return {response.body.begin(), response.body.end()}; }

TEST(Https, GetsStatusReasonHeadersAndBody) {
  struct Case {
    std::string path;
    int status;
    std::string reason, body;
  };
  const Case cases[] = {
      {"/ok", 200, "OK", "hello over https"},
      {"/missing", 404, "Not Found", "no such file"},
      {"/busy", 503, "Come Back Later", "busy"},
      {"/no-content", 204, "No Content", ""},
      {"/redirect", 200, "OK", "hello over https"},  // followed; the final answer counts
  };
  for (const auto& c : cases) {
    auto response = https_get(trusted_request(c.path));
    ASSERT_TRUE(response) << c.path << ": " << response.error().text();
    EXPECT_EQ(response->status, c.status) << c.path;
    EXPECT_EQ(response->reason, c.reason) << c.path;
    EXPECT_EQ(body_text(*response), c.body) << c.path;
  }
  auto ok = https_get(trusted_request("/ok"));
  ASSERT_TRUE(ok);
  const auto* x_test = find_header(*ok, "x-test");
  ASSERT_NE(x_test, nullptr);
  EXPECT_EQ(x_test->value, "yes");
  EXPECT_EQ(find_header(*ok, "location"), nullptr);
}

TEST(Https, SendsTheCallersHeadersAndNoAcceptOfItsOwn) {
  auto request = trusted_request("/echo");
  request.headers = {{"Accept", "application/json"}, {"User-Agent", "vemtra-test/1.0"}};
  auto response = https_get(request);
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(body_text(*response), R"({"accept":"application/json","user-agent":"vemtra-test/1.0"})");

  response = https_get(trusted_request("/echo"));
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(body_text(*response), R"({"accept":null,"user-agent":null})");
}

TEST(Https, KeepsBodiesWithinTheSizeLimit) {
  constexpr std::size_t kLimit = 1 << 20;
  struct Case {
    std::string query;
    bool accepted;
  };
  const Case cases[] = {
      {"size=1048576", true},            {"size=1048576&chunked=1", true},
      {"size=1048577", false},           {"size=1048577&chunked=1", false},
      {"size=5000000&chunked=1", false},
  };
  for (const auto& c : cases) {
    auto request = trusted_request("/bytes?" + c.query);
    request.max_body_size = kLimit;
    auto response = https_get(request);
    if (c.accepted) {
      ASSERT_TRUE(response) << c.query << ": " << response.error().text();
      EXPECT_EQ(response->body.size(), kLimit);
    } else {
      ASSERT_FALSE(response) << c.query;
      EXPECT_EQ(response.error().kind(), IoErrorKind::InvalidData);
      EXPECT_NE(response.error().text().find("the response body is larger than 1048576 bytes"), std::string::npos)
          << response.error().text();
    }
  }
}

// The program's header bound, in both clients alike: far past what WinHTTP
// takes by default, short of what libcurl takes.
TEST(Https, KeepsHeadersWithinTheSizeLimit) {
  const std::string too_large = fmt::format("the response headers are larger than {} bytes", kHttpsMaxHeaderSize);
  for (const int kilobytes : {200, 300, 2000}) {
    SCOPED_TRACE(kilobytes);
    auto response = https_get(trusted_request(fmt::format("/headers?kb={}", kilobytes)));
    if (kilobytes * 1000 < static_cast<int>(kHttpsMaxHeaderSize)) {
      ASSERT_TRUE(response) << response.error().text();
      ASSERT_NE(find_header(*response, fmt::format("x-filler-{}", kilobytes - 1)), nullptr);
      EXPECT_EQ(response->body.size(), 2u);
    } else {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error().kind(), IoErrorKind::InvalidData);
      EXPECT_TRUE(response.error().text().ends_with(too_large)) << response.error().text();
    }
  }
}

// One header line, its end included, within the caller's bound; the same in
// both clients, below the 1460 bytes at which Wine's WinHTTP cuts a line.
TEST(Https, KeepsEachHeaderLineWithinItsBound) {
  for (const int bytes : {1000, 1001}) {
    SCOPED_TRACE(bytes);
    auto request = trusted_request(fmt::format("/long-header-line?bytes={}", bytes));
    request.max_header_line_size = 1000;
    const auto response = https_get(request);
    if (bytes <= 1000) {
      ASSERT_TRUE(response) << response.error().text();
      ASSERT_NE(find_header(*response, "x-long"), nullptr);
      continue;
    }
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(),
              fmt::format("request to {} failed: the server sent a header line longer than 1000 bytes", request.url));
  }
}

// Everything the server sends counts, not only the body: framing that
// carries next to no body, interim answers and overlong lines end the
// request with what the server did. WinHTTP takes chunk framing and trailers
// apart inside its reads and shows none of it, so there only the time limit
// ends endless framing; Wine's WinHTTP reads an interim answer as the final
// one, whose body then runs into its bound.
TEST(Https, CountsEverythingTheServerSends) {
  constexpr std::size_t kBody = 1 << 20;
  const std::string sent_too_much = fmt::format("the server sent more than {} bytes for a body of at most {} bytes",
                                                kBody + kHttpsMaxFramingSize, kBody);
  const std::string line_too_long =
      fmt::format("the server sent a header line longer than {} bytes", kHttpsMaxHeaderLineSize);
  const std::string body_too_large = fmt::format("the response body is larger than {} bytes", kBody);
  struct Case {
    std::string path;
    std::string linux_error, windows_error;  // empty: answered
  };
  const Case cases[] = {
      {"/chunk-extensions?ext=1000&chunks=1000", "", ""},
      {"/chunk-extensions", sent_too_much, "the request took longer than its time limit"},
      {"/interim", fmt::format("the server sent more than {} bytes of interim (1xx) answers", kHttpsMaxHeaderSize),
       body_too_large},
      {"/long-header-line?bytes=50000", "", ""},
      // Wine's WinHTTP cuts every line of the head short at 1460 bytes.
      {fmt::format("/long-header-line?bytes={}", kHttpsMaxHeaderLineSize * 2), line_too_long, ""},
      {fmt::format("/long-header-line?bytes={}&trailer=1", kHttpsMaxHeaderLineSize * 2),
       "the server sent a trailer line longer than this client takes", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto request = trusted_request(c.path);
    request.max_body_size = kBody;
    request.total_timeout = 3s;
    const auto response = https_get(request);
    const std::string& error = servers().under_wine ? c.windows_error : c.linux_error;
    if (error.empty()) {
      ASSERT_TRUE(response) << response.error().text();
      EXPECT_EQ(response->status, 200);
      continue;
    }
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), fmt::format("request to {} failed: {}", request.url, error));
  }
}

#if !defined(_WIN32)
// A body within the size limit that memory cannot hold fails the request;
// nothing may be thrown through libcurl's frames.
TEST(Https, ABodyThatMemoryCannotHoldFailsTheRequest) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends a process whose allocation fails instead of throwing";
#endif
  constexpr std::uint64_t kMiB = 1 << 20;
  auto failed_for_memory = os::testing::run_with_address_space_headroom(64 * kMiB, [] {
    auto request = trusted_request("/bytes?size=209715200&chunked=1");
    request.max_body_size = 256 * kMiB;
    const auto response = https_get(request);
    return !response && response.error().kind() == IoErrorKind::Other &&
           response.error().text().find("there is not enough memory for the response") != std::string::npos;
  });
  ASSERT_TRUE(failed_for_memory) << failed_for_memory.error().text();
  EXPECT_TRUE(*failed_for_memory);
}
#endif

TEST(Https, ASilentOrEndlessServerTimesOut) {
  auto stalled = trusted_request("/stall");
  stalled.idle_timeout = 1s;
  auto response = https_get(stalled);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), IoErrorKind::TimedOut) << response.error().text();

  // Never idle for long, but never done either: the limit for the whole request ends it.
  auto dripping = trusted_request("/drip");
  dripping.idle_timeout = 5s;
  dripping.total_timeout = 2s;
  response = https_get(dripping);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), IoErrorKind::TimedOut) << response.error().text();
}

TEST(Https, RefusesARedirectToPlainHttp) {
  auto response = https_get(trusted_request("/redirect-to-http"));
  ASSERT_FALSE(response) << response->status;
  EXPECT_TRUE(response.error().text().starts_with("request to " + url_of("trusted", "/redirect-to-http") + " failed: "))
      << response.error().text();
}

TEST(Https, RefusesServersItCannotVerify) {
  // A self-signed certificate, with and without the tests' authority.
  for (const auto& request : {request_to("untrusted", "/ok"), [] {
         auto r = request_to("untrusted", "/ok");
         r.test_ca_file = servers().under_wine ? std::filesystem::path() : servers().dir / "ca.crt";
         return r;
       }()}) {
    auto response = https_get(request);
    ASSERT_FALSE(response) << "answered " << response->status;
    EXPECT_TRUE(response.error().text().starts_with("request to " + request.url + " failed: "))
        << response.error().text();
  }
  // The server that the tests' authority vouches for, without that authority.
  if (!servers().under_wine) {
    EXPECT_FALSE(https_get(request_to("trusted", "/ok")));
  }
}

TEST(Https, AServerThatNeverAnswersTimesOut) {
  auto request = request_to("silent", "/ok");
  request.connect_timeout = 1s;
  request.idle_timeout = 1s;
  auto response = https_get(request);
  ASSERT_FALSE(response);
  // Wine 8's WinHTTP reports a handshake whose wait expired as a secure
  // channel error (12157) rather than as a time-out.
  if (!servers().under_wine) {
    EXPECT_EQ(response.error().kind(), IoErrorKind::TimedOut) << response.error().text();
  }
}

// WinHTTP has no way to add an authority for one request: it refuses the
// option rather than ignore it.
TEST(Https, TheTestAuthorityIsUsedOrRefusedNeverIgnored) {
  auto request = request_to("trusted", "/ok");
  request.test_ca_file = servers().dir / "ca.crt";
  auto response = https_get(request);
  if (servers().under_wine) {
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(),
              "request to " + request.url + " failed: this client trusts the system's certificate store only");
  } else {
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->status, 200);
  }
}

TEST(Https, ARefusedConnectionIsAnError) {
  auto response = https_get(request_to("closed", "/ok"));
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().kind(), IoErrorKind::TimedOut) << response.error().text();
}

TEST(Https, TakesOnlyHttpsAddresses) {
  for (const auto* url : {"http://127.0.0.1:1/", "ftp://127.0.0.1/", "127.0.0.1/", "", "HTTPS//x"}) {
    HttpsRequest request;
    request.url = url;
    auto response = https_get(request);
    ASSERT_FALSE(response) << url;
    EXPECT_EQ(response.error().kind(), IoErrorKind::InvalidData) << url;
    EXPECT_EQ(response.error().text(), fmt::format("request to {} failed: only https addresses are allowed", url));
  }
}

}  // namespace
}  // namespace vemtra::os
