// The readiness probe with the fake runtime as a real server child: its
// answers and misbehaviours, and a server that is gone before or after it
// answered.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "expected_texts.hpp"
#include "fixtures/loopback/loopback_listener.hpp"
#include "local_startup/readiness.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/process_status.hpp"

namespace vemtra {
namespace {

using namespace std::chrono_literals;
namespace expected = local_startup::expected;

// The nonce given to the fake server in its environment. The answer in the last test carries it in
// the x-vemtra-instance header.
constexpr std::string_view kNonce = "0b7e4d2a-5c3f-4a1e-8d9b-6f2c7a1e3d5b";

// A port that was free a moment ago.
std::uint16_t free_port() {
  // Port 0 lets the system pick. The listener closes on return, leaving the port for the child to
  // bind unless another program takes it first. When the open fails, 0 is returned after the
  // failed expectation.
  auto listener = testing::LoopbackListener::open(0);
  EXPECT_TRUE(listener.has_value());
  return listener ? listener->port() : 0;
}

// Options for the fake runtime running server.js. The port, the nonce, the mode and a 150 ms delay
// reach it only through the environment, and both output streams go to the null device.
os::ProcessOptions fake_server(std::string_view mode, std::uint16_t port) {
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_FAKE_RUNTIME);
  options.arguments = {"server.js"};
  options.environment = {
      {"PORT", std::to_string(port)},
      {"VEMTRA_STARTUP_NONCE", std::string(kNonce)},
      {"FAKE_RUNTIME_SERVER_MODE", std::string(mode)},
      {"FAKE_RUNTIME_DELAY_MS", "150"},
  };
  options.stdout_stream = os::Stdio::null_device();
  options.stderr_stream = os::Stdio::null_device();
  return options;
}

struct ServerCase {
  const char* mode;
  std::chrono::milliseconds budget;
  std::optional<IoErrorKind> kind;  // none: accepted
  std::string_view text;            // empty: any text of that kind
};

class FakeServerProbe : public ::testing::TestWithParam<ServerCase> {};

TEST_P(FakeServerProbe, EndsAsTheServerBehaves) {
  const ServerCase& c = GetParam();
  const std::uint16_t port = free_port();
  auto spawned = os::spawn_process(fake_server(c.mode, port));
  ASSERT_TRUE(spawned.has_value()) << spawned.error().text();
  ServerChild server(std::move(*spawned));
  // ServerChild owns the spawned process. wait_until_ready gets it with the port, the nonce and a
  // budget, and the other limits take their defaults.
  const IoResult<void> result = wait_until_ready(server, port, kNonce, ReadinessLimits{c.budget});
  if (!c.kind) {
    EXPECT_TRUE(result.has_value()) << result.error().text();
    return;
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), *c.kind);
  if (!c.text.empty()) {
    EXPECT_EQ(result.error().text(), c.text);
  }
}

// "silent" and "no-listen" can only end by running out of time, so they get a 1.5 second budget.
// The others get 20 seconds so that a slow start is not turned into a time-out.
INSTANTIATE_TEST_SUITE_P(
    Modes, FakeServerProbe,
    ::testing::Values(ServerCase{"ready", 20s, std::nullopt, ""},
                      ServerCase{"late-start", 20s, std::nullopt, ""},
                      ServerCase{"pieces", 20s, std::nullopt, ""},
                      ServerCase{"slow-answer", 20s, std::nullopt, ""},
                      ServerCase{"head-end-16380", 20s, std::nullopt, ""},
                      // Unverified, or on a busy machine invalid (see the scripted-server test).
                      ServerCase{"head-end-16381", 20s, IoErrorKind::InvalidData, ""},
                      ServerCase{"wrong-nonce", 20s, IoErrorKind::InvalidData, expected::kReadinessUnverified},
                      ServerCase{"two-instance-headers", 20s, IoErrorKind::InvalidData, expected::kReadinessUnverified},
                      ServerCase{"close-at-once", 20s, IoErrorKind::InvalidData, expected::kReadinessInvalid},
                      ServerCase{"exit-at-once", 20s, IoErrorKind::Other, expected::kReadinessStopped},
                      ServerCase{"silent", 1500ms, IoErrorKind::Other, expected::kReadinessTimeLimit},
                      ServerCase{"no-listen", 1500ms, IoErrorKind::Other, expected::kReadinessTimeLimit}),
    [](const ::testing::TestParamInfo<ServerCase>& param) {
      // gtest names must not contain '-', so each one becomes '_'.
      std::string name = param.param.mode;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

// The server answers correctly only once it has ended, so the probe's last
// exit check must see it gone.
TEST(ReadinessProbeWithServer, ServerThatEndsBeforeItsAnswerIsReadFails) {
  auto listener = testing::LoopbackListener::open(0);
  ASSERT_TRUE(listener.has_value());
  os::ProcessOptions options = fake_server("exit-on-stdin-close", listener->port());
  // With stdin as a pipe, the test decides when the server ends: closing the pipe makes the
  // exit-on-stdin-close mode exit.
  options.stdin_stream = os::Stdio::pipe();
  auto spawned = os::spawn_process(options);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().text();
  // The pipe is taken out and the emptied optional reset, so the process handed to ServerChild no
  // longer carries it and closing it stays with the answering thread.
  std::optional<os::File> stdin_pipe = std::move(spawned->stdin_pipe);
  spawned->stdin_pipe.reset();
  // The pid is taken before the move so that the answering thread can still watch the process.
  const auto pid = static_cast<std::uint32_t>(spawned->process.pid());
  ServerChild server(std::move(*spawned));

  std::thread answering([&] {
    // The test's own listener accepts the probe's connection. The child only decides when the
    // server has ended.
    auto connection = listener->accept_within(20s);
    if (!connection) return;
    std::string request(512, '\0');
    (void)connection->read_some(std::as_writable_bytes(std::span(request)));
    stdin_pipe.reset();  // the server ends
    // Waits at most 1000 × 5 ms, about 5 seconds, for the process to be gone. Only then does it
    // write an answer that the probe would accept on its own.
    for (int i = 0; i < 1000 && os::is_process_running(pid); ++i) std::this_thread::sleep_for(5ms);
    (void)connection->write_all("HTTP/1.1 204 No Content\r\nx-vemtra-instance: " + std::string(kNonce) + "\r\n\r\n");
  });
  const IoResult<void> result = wait_until_ready(server, listener->port(), kNonce, ReadinessLimits{20s});
  answering.join();
  // The answer is correct, but the probe's exit check after it finds the process gone, so the
  // result is stopped and not ready.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), IoErrorKind::Other);
  EXPECT_EQ(result.error().text(), expected::kReadinessStopped);
}

}  // namespace
}  // namespace vemtra
