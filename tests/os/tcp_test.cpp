// The loopback TCP client against real listeners: data both ways, the read
// and write time-outs, a refused connection and a peer that went away.
#include "os/tcp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixtures/loopback/loopback_listener.hpp"

namespace vemtra::os {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackListener;

// Loopback connects normally finish at once. This bound only keeps a broken connect from hanging a
// test.
constexpr auto kConnectTimeout = 2000ms;

// Makes a single read_some of up to `most` bytes and shrinks the string to the count. An empty
// result means the peer closed, and an error comes back as text so EXPECT_EQ shows it.
std::string read_text(TcpStream& stream, std::size_t most) {
  std::string out(most, '\0');
  auto got = stream.read_some(std::as_writable_bytes(std::span(out)));
  if (!got) return "error: " + got.error().text();
  out.resize(*got);
  return out;
}

LoopbackListener open_listener() {
  auto listener = LoopbackListener::open(0);
  EXPECT_TRUE(listener.has_value()) << listener.error().text();
  return std::move(*listener);
}

TEST(TcpStream, CarriesBytesBothWaysAndSeesThePeerClose) {
  LoopbackListener listener = open_listener();
  // The accepted connection is destroyed when this thread ends, so after join the client's next
  // read must see end of stream.
  std::thread server([&] {
    auto connection = listener.accept();
    ASSERT_TRUE(connection.has_value());
    EXPECT_EQ(read_text(*connection, 4), "ping");
    ASSERT_TRUE(connection->write_all(std::string_view("pong")).has_value());
  });
  auto client = connect_loopback(listener.port(), kConnectTimeout);
  ASSERT_TRUE(client.has_value()) << client.error().text();
  ASSERT_TRUE(client->write_all(std::string_view("ping")).has_value());
  EXPECT_EQ(read_text(*client, 16), "pong");
  server.join();
  EXPECT_EQ(read_text(*client, 16), "");
}

TEST(TcpStream, ReadThatWaitsTooLongTimesOut) {
  LoopbackListener listener = open_listener();
  auto client = connect_loopback(listener.port(), kConnectTimeout);
  ASSERT_TRUE(client.has_value()) << client.error().text();
  // The accepted side is kept open but never writes, so the client's read can only end by its 100
  // ms time-out.
  auto held = listener.accept();
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(client->set_read_timeout(100ms).has_value());
  std::byte buffer[16];
  auto got = client->read_some(buffer);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), IoErrorKind::TimedOut) << got.error().text();
}

TEST(TcpStream, WriteThatWaitsTooLongTimesOut) {
  LoopbackListener listener = open_listener();
  auto client = connect_loopback(listener.port(), kConnectTimeout);
  ASSERT_TRUE(client.has_value()) << client.error().text();
  auto held = listener.accept();  // never reads, so the buffers fill up
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(client->set_write_timeout(100ms).has_value());
  // 64 << 20 is 64 MiB. Because the peer never reads, write_all cannot finish and must hit the
  // time-out.
  const std::vector<std::byte> bulk(64 << 20);
  auto written = client->write_all(bulk);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), IoErrorKind::TimedOut) << written.error().text();
}

TEST(TcpStream, ConnectWithNobodyListeningFails) {
  // A bound port with no listener refuses the connect. The test checks only that a system error
  // code is set.
  auto refusing = LoopbackListener::bind_only();
  ASSERT_TRUE(refusing.has_value());
  auto client = connect_loopback(refusing->port(), 250ms);
  ASSERT_FALSE(client.has_value());
  EXPECT_NE(client.error().os_code(), 0) << client.error().text();
}

TEST(TcpStream, WritingToAPeerThatWentAwayFailsInsteadOfEndingTheProcess) {
  LoopbackListener listener = open_listener();
  auto client = connect_loopback(listener.port(), kConnectTimeout);
  ASSERT_TRUE(client.has_value()) << client.error().text();
  // The accepted connection is closed at once.
  listener.accept()->close();
  const std::vector<std::byte> chunk(64 << 10);
  IoResult<void> written;
  // Writes 64 KiB chunks, up to 1000 times, until one fails. Early writes may still succeed into
  // buffers before the peer's close is noticed. The test relies on the failure coming back as an
  // error rather than ending the process.
  for (int i = 0; i < 1000 && written; ++i) written = client->write_all(chunk);
  EXPECT_FALSE(written.has_value());
}

}  // namespace
}  // namespace vemtra::os
