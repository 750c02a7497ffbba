// The readiness probe against real loopback servers: scripted listeners in
// this process for the response rules, and the fake runtime as a real
// server child for the process checks. Every scripted server answers its
// second connection correctly, so a refusal that was retried would show.
#include "local_startup/readiness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "expected_texts.hpp"
#include "fixtures/loopback/loopback_listener.hpp"
#include "os/tcp.hpp"

namespace vemtra {
namespace {

using namespace std::chrono_literals;
namespace expected = local_startup::expected;

// The nonce every correct answer carries in its x-vemtra-instance header.
constexpr std::string_view kNonce = "6f1c2a9e-3b4d-4c8e-9a7f-0d2e5b8c1a34";

// Patient enough that a busy machine never turns a prompt answer into a
// time-out, which would be retried and hide what a test looks for.
constexpr ReadinessLimits kPatientLimits{20s, 5s, 10s};
// The start-up's own time-outs with a short budget.
ReadinessLimits budget_of(std::chrono::milliseconds time_limit) { return ReadinessLimits{time_limit}; }

// The smallest accepted response: status 204, the instance header with the nonce, and the empty
// line that ends the head.
std::string correct_answer() {
  return "HTTP/1.1 204 No Content\r\nx-vemtra-instance: " + std::string(kNonce) + "\r\n\r\n";
}

// Reads the request head; gives what was read.
std::string read_request(os::TcpStream& connection) {
  (void)connection.set_read_timeout(5s);
  std::string request;
  char chunk[512];
  // Stops once the blank line ending the head has arrived, or when the peer closes, a read fails
  // or the 5 second time-out passes. What was read is returned even when it is incomplete.
  while (request.find("\r\n\r\n") == std::string::npos) {
    auto got = connection.read_some(std::as_writable_bytes(std::span(chunk)));
    if (!got || *got == 0) break;
    request.append(chunk, *got);
  }
  return request;
}

// Runs on its own thread: hands the first connection to `first` and every
// later one to a correct answer; counts connections. Answers are written as
// soon as a connection is accepted, before the request is read, so that a
// busy machine does not make the probe's short read time-out expire first.
class ScriptedServer {
 public:
  using Handler = std::function<void(os::TcpStream&)>;

  // The listener is open and the thread started before the constructor returns, so the port can be
  // probed at once.
  explicit ScriptedServer(Handler first) : first_(std::move(first)) {
    auto listener = testing::LoopbackListener::open(0);
    EXPECT_TRUE(listener.has_value()) << listener.error().text();
    listener_ = std::move(*listener);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    (void)os::connect_loopback(port(), 5s);  // wakes the waiting accept
    thread_.join();
  }

  std::uint16_t port() const { return listener_.port(); }
  // Counts every connection served. The one made only to wake the thread arrives after stop_ and
  // is not counted.
  int connections() const { return connections_; }

 private:
  void serve() {
    for (;;) {
      auto connection = listener_.accept();
      if (stop_) return;
      if (!connection) continue;
      // The post-increment gives first_ only the connection counted as 0. Every later one gets the
      // correct answer before its request is read.
      if (connections_++ == 0) {
        first_(*connection);
      } else {
        (void)connection->write_all(correct_answer());
        read_request(*connection);
      }
    }
  }

  Handler first_;
  testing::LoopbackListener listener_;
  // stop_ is written by the destructor on the test thread and read by serve on its own thread.
  std::atomic<bool> stop_ = false;
  // Read through connections() on the test thread while serve increments it.
  std::atomic<int> connections_ = 0;
  std::thread thread_;
};

// The request is read after the answer but before closing: closing on an
// unread request would reset the connection instead of ending it.
ScriptedServer::Handler answer(std::string bytes) {
  return [bytes = std::move(bytes)](os::TcpStream& connection) {
    (void)connection.write_all(bytes);
    read_request(connection);
  };
}

// Writes the bytes in slices of `piece` with `pause` after each. If a write fails, for example
// because the probe has closed, it returns without reading the request.
ScriptedServer::Handler answer_in_pieces(std::string bytes, std::size_t piece, std::chrono::milliseconds pause) {
  return [=](os::TcpStream& connection) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      if (!connection.write_all(std::string_view(bytes).substr(at, piece))) return;
      std::this_thread::sleep_for(pause);
    }
    read_request(connection);
  };
}

// Holds the connection until the probe gives up on it.
void stay_silent(os::TcpStream& connection) {
  // After the request it keeps reading and discarding until the probe closes or the read fails, so
  // the connection stays open and no answer is ever sent.
  read_request(connection);
  char chunk[64];
  for (;;) {
    auto got = connection.read_some(std::as_writable_bytes(std::span(chunk)));
    if (!got || *got == 0) return;
  }
}

// The scripted servers run in this process, so the exit check always reports the server as still
// running.
const ServerExitCheck kStillRunning = []() -> IoResult<bool> { return false; };

// kPatientLimits is the default, so a test must ask with budget_of for the start-up's own short
// time-outs.
IoResult<void> probe(const ScriptedServer& server, ReadinessLimits limits = kPatientLimits) {
  return wait_until_ready(kStillRunning, server.port(), kNonce, limits);
}

void expect_error(const IoResult<void>& result, IoErrorKind kind, std::string_view text, const std::string& what) {
  ASSERT_FALSE(result.has_value()) << what;
  EXPECT_EQ(result.error().kind(), kind) << what;
  EXPECT_EQ(result.error().text(), text) << what;
}

// Pads a valid head with an x-padding header so that the CR LF CR LF ending the head begins
// exactly at `offset`. offset must be at least the length of the text before the padding, since
// the count to append is an unsigned difference.
std::string head_ending_at(std::size_t offset) {
  std::string head = "HTTP/1.1 204 No Content\r\nx-vemtra-instance: " + std::string(kNonce) + "\r\nx-padding: ";
  head.append(offset - head.size(), 'a');
  return head + "\r\n\r\n";
}

struct HeadCase {
  const char* what;
  std::string response;
  bool accepted;
};

std::string with_status(std::string_view status_line) {
  return std::string(status_line) + "\r\nx-vemtra-instance: " + std::string(kNonce) + "\r\n\r\n";
}

std::string with_headers(std::string_view headers) {
  return "HTTP/1.1 204 No Content\r\n" + std::string(headers) + "\r\n";
}

// Puts no space after the colon, so each case controls exactly the padding around the value.
std::string instance(std::string_view raw_value) { return "x-vemtra-instance:" + std::string(raw_value) + "\r\n"; }

const std::string kNonceText(kNonce);

std::vector<HeadCase> head_cases() {
  std::string upper_nonce = kNonceText;
  // Upper-cases the nonce's letters. The case expects this to be refused, so the nonce must be
  // compared exactly.
  for (char& c : upper_nonce) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The status line must be an HTTP/1.0 or HTTP/1.1 204 with any reason or none. The header name
  // is compared without case and white space around the value is trimmed. Exactly one instance
  // header with exactly the nonce is accepted, and any malformed line, control byte, bare CR or
  // LF, or invalid UTF-8 in the head refuses the response.
  return {
      {"HTTP/1.1 with a reason", with_status("HTTP/1.1 204 No Content"), true},
      {"HTTP/1.0", with_status("HTTP/1.0 204 No Content"), true},
      {"no reason phrase", with_status("HTTP/1.1 204"), true},
      {"runs of white space in the status line", with_status("HTTP/1.1 \t 204   Fine"), true},
      {"status 200", with_status("HTTP/1.1 200 OK"), false},
      {"HTTP/2", with_status("HTTP/2 204"), false},
      {"status 2040", with_status("HTTP/1.1 2040 No Content"), false},
      {"lower-case version", with_status("http/1.1 204"), false},
      {"no status code", with_status("HTTP/1.1"), false},
      {"name in mixed case", with_headers("X-Vemtra-INSTANCE: " + kNonceText + "\r\n"), true},
      {"value padded with spaces and tabs", with_headers(instance(" \t " + kNonceText + " \t\t")), true},
      {"value without a space", with_headers(instance(kNonceText)), true},
      {"value padded with a no-break space", with_headers(instance("\xc2\xa0" + kNonceText)), true},
      {"other headers around it",
       with_headers("Date: Tue, 1 Sep 2026 10:00:00 GMT\r\n" + instance(kNonceText) + "Server: caf\xc3\xa9\r\n"), true},
      {"a body after the head", correct_answer() + "\xff\xfe not a head\r\n\r\n", true},
      {"nonce in upper case", with_headers(instance(upper_nonce)), false},
      {"nonce with more after it", with_headers(instance(kNonceText + "0")), false},
      {"two equal instance headers", with_headers(instance(kNonceText) + instance(kNonceText)), false},
      {"two different instance headers", with_headers(instance(kNonceText) + instance("other")), false},
      {"no instance header", with_headers("Content-Length: 0\r\n"), false},
      {"space before the colon", with_headers("x-vemtra-instance : " + kNonceText + "\r\n"), false},
      {"space inside a name", with_headers("Bad Name: x\r\n" + instance(kNonceText)), false},
      {"empty name", with_headers(": x\r\n" + instance(kNonceText)), false},
      {"line without a colon", with_headers(instance(kNonceText) + "NoColon\r\n"), false},
      {"folded continuation line", with_headers(instance(kNonceText) + " continued: x\r\n"), false},
      {"control byte in a value", with_headers("X-Other: a\x01z\r\n" + instance(kNonceText)), false},
      {"DEL in a value", with_headers("X-Other: a\x7fz\r\n" + instance(kNonceText)), false},
      {"bare LF in a header line", with_headers("X-Other: a\nz\r\n" + instance(kNonceText)), false},
      {"bare CR in a header line", with_headers("X-Other: a\rz\r\n" + instance(kNonceText)), false},
      {"invalid UTF-8 in the head", with_headers("Server: \xff\r\n" + instance(kNonceText)), false},
      {"terminator at the greatest offset", head_ending_at(HEAD_END_LIMIT), true},
  };
}

// Each case gets a fresh server. A single connection proves that a refusal is final, since a retry
// would have met the correct second answer.
TEST(ReadinessProbe, JudgesTheResponseHeadByItsRulesAndNeverRetriesARefusal) {
  for (const HeadCase& c : head_cases()) {
    ScriptedServer server(answer(c.response));
    const IoResult<void> result = probe(server);
    if (c.accepted) {
      EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error().text();
    } else {
      expect_error(result, IoErrorKind::InvalidData, expected::kReadinessUnverified, c.what);
    }
    EXPECT_EQ(server.connections(), 1) << c.what;
  }
}

// A terminator one byte past the limit is refused as unverified once the
// head is held whole: the last two bytes come late, after the reader holds
// the rest. Were the reader too slow to take the rest before they came, it
// would instead hold more than the read limit without a head, which is
// invalid and final too; so some tries may end that way.
TEST(ReadinessProbe, RefusesAHeadWhoseTerminatorBeginsPastTheLimit) {
  const std::string head = head_ending_at(HEAD_END_LIMIT + 1);
  bool refused_as_unverified = false;
  // Up to five tries, stopping at the first one refused as unverified. Every try must still be
  // InvalidData on one connection.
  for (int attempt = 0; attempt < 5 && !refused_as_unverified; ++attempt) {
    ScriptedServer server([&head](os::TcpStream& connection) {
      (void)connection.write_all(std::string_view(head).substr(0, HEAD_READ_LIMIT));
      std::this_thread::sleep_for(150ms);
      (void)connection.write_all(std::string_view(head).substr(HEAD_READ_LIMIT));
      read_request(connection);
    });
    const IoResult<void> result = probe(server);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(server.connections(), 1);
    refused_as_unverified = result.error().text() == expected::kReadinessUnverified;
    if (!refused_as_unverified) {
      EXPECT_EQ(result.error().text(), expected::kReadinessInvalid);
    }
  }
  EXPECT_TRUE(refused_as_unverified);
}

TEST(ReadinessProbe, WritesTheFixedRequest) {
  std::string request;
  // The request is read before answering so that the whole request head is captured.
  ScriptedServer server([&request](os::TcpStream& connection) {
    request = read_request(connection);
    (void)connection.write_all(correct_answer());
  });
  ASSERT_TRUE(probe(server).has_value());
  // The Host line carries the server's port, and Connection: close asks the server to end the
  // connection after its answer.
  EXPECT_EQ(request, "GET /api/desktop/ready HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                         "\r\nConnection: close\r\nCache-Control: no-cache\r\n\r\n");
}

TEST(ReadinessProbe, AssemblesAHeadDeliveredInSmallPieces) {
  // 9-byte pieces 2 ms apart split the status line, the header and the nonce over many reads. The
  // "body" after the head must not change the result.
  ScriptedServer server(answer_in_pieces(correct_answer() + "body", 9, 2ms));
  EXPECT_TRUE(probe(server).has_value());
  EXPECT_EQ(server.connections(), 1);
}

TEST(ReadinessProbe, AnswerWithoutACompleteHeadIsInvalidAndFinal) {
  const struct {
    const char* what;
    ScriptedServer::Handler handler;
  } cases[] = {
      {"closed without an answer", answer("")},
      {"closed after part of a head", answer("HTTP/1.1 204 No Content\r\nx-vemtra-instance: ")},
      {"more than the read limit without a head", answer(std::string(HEAD_READ_LIMIT + 2000, 'a'))},
  };
  // A closed or flooded first connection is InvalidData with the invalid text and is never
  // retried.
  for (const auto& c : cases) {
    ScriptedServer server(c.handler);
    expect_error(probe(server), IoErrorKind::InvalidData, expected::kReadinessInvalid, c.what);
    EXPECT_EQ(server.connections(), 1) << c.what;
  }
}

TEST(ReadinessProbe, RetriesAServerThatStaysSilentOrTricklesPastTheWindow) {
  const struct {
    const char* what;
    ScriptedServer::Handler handler;
  } cases[] = {
      {"silent", stay_silent},
      {"trickling", answer_in_pieces(std::string(200, 'a'), 1, 20ms)},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.handler);
    // The probe gives up on the first connection, and the second connection answers correctly, so
    // with a 20 second budget the probe succeeds after at least two connections.
    EXPECT_TRUE(probe(server, budget_of(20s)).has_value()) << c.what;
    EXPECT_GE(server.connections(), 2) << c.what;
  }
}

TEST(ReadinessProbe, SilentServerIsRetriedUntilTheBudgetIsSpent) {
  testing::LoopbackListener listener = std::move(*testing::LoopbackListener::open(0));
  std::atomic<bool> stop = false;
  std::thread silent([&] {
    while (!stop) {
      // accept_within wakes every 20 ms, so the loop sees stop soon after the probe returns.
      if (auto connection = listener.accept_within(20ms)) stay_silent(*connection);
    }
  });
  // A 300 ms budget with every connection silent ends as Other with the time-limit text.
  expect_error(wait_until_ready(kStillRunning, listener.port(), kNonce, budget_of(300ms)), IoErrorKind::Other,
               expected::kReadinessTimeLimit, "silent");
  stop = true;
  silent.join();
}

TEST(ReadinessProbe, NothingListeningIsRetriedUntilTheBudgetIsSpent) {
  // The port stays bound but has no listener, so each connection is refused while no other program
  // can take the port.
  auto refusing = testing::LoopbackListener::bind_only();
  ASSERT_TRUE(refusing.has_value());
  const std::uint16_t port = refusing->port();
  int checks = 0;
  const ServerExitCheck counted = [&checks]() -> IoResult<bool> {
    ++checks;
    return false;
  };
  expect_error(wait_until_ready(counted, port, kNonce, budget_of(600ms)), IoErrorKind::Other, expected::kReadinessTimeLimit,
               "nothing listening");
  EXPECT_GE(checks, 2);  // one exit check per attempt
}

TEST(ReadinessProbe, ServerThatExitedEndsTheProbeBeforeAnyConnection) {
  ScriptedServer server(answer(correct_answer()));
  const ServerExitCheck exited = []() -> IoResult<bool> { return true; };
  // The check made before connecting already reports an exit, so the probe ends as stopped and no
  // connection is ever made.
  expect_error(wait_until_ready(exited, server.port(), kNonce, kPatientLimits), IoErrorKind::Other, expected::kReadinessStopped,
               "exited");
  EXPECT_EQ(server.connections(), 0);
}

TEST(ReadinessProbe, ServerThatExitsAfterAnAcceptedAnswerStillFails) {
  ScriptedServer server(answer(correct_answer()));
  int checks = 0;
  // Returns false on the first call and true from the second. The check before connecting passes
  // and the one after the accepted answer fails, which gives two checks and one connection.
  const ServerExitCheck exits_after_first_check = [&checks]() -> IoResult<bool> { return ++checks > 1; };
  expect_error(wait_until_ready(exits_after_first_check, server.port(), kNonce, kPatientLimits), IoErrorKind::Other,
               expected::kReadinessStopped, "exited after answering");
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(server.connections(), 1);
}

TEST(ReadinessProbe, FailingExitCheckIsReturnedAsItIs) {
  ScriptedServer server(answer(correct_answer()));
  const ServerExitCheck broken = []() -> IoResult<bool> {
    return io_error(IoErrorKind::PermissionDenied, "cannot ask");
  };
  // The check's own kind and text come back unchanged instead of the stopped error.
  expect_error(wait_until_ready(broken, server.port(), kNonce, kPatientLimits), IoErrorKind::PermissionDenied,
               "cannot ask", "broken check");
}

TEST(InstanceHeaderName, FoldsOnlyAsciiLetters) {
  // Only the ASCII letters of the name are folded: a changed punctuation mark, a byte beyond
  // ASCII, or a longer or shorter name does not match.
  EXPECT_TRUE(is_instance_header("x-vemtra-instance"));
  EXPECT_TRUE(is_instance_header("X-VEMTRA-INSTANCE"));
  EXPECT_TRUE(is_instance_header("x-VeMtRa-iNsTaNcE"));
  EXPECT_FALSE(is_instance_header("x_vemtra-instance"));
  EXPECT_FALSE(is_instance_header("x-vemtra-instanc\xc5"));  // no folding beyond ASCII
  EXPECT_FALSE(is_instance_header("x-vemtra-instances"));
  EXPECT_FALSE(is_instance_header("x-vemtra-instanc"));
}

}  // namespace
}  // namespace vemtra
