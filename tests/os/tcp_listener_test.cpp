/*
 * Checks the loopback listener against the real system. A listener opened on port 0 gets a nonzero
 * port, and a second listen on that port fails with AddrInUse until the first listener is closed.
 * A spawned child does not inherit the listening socket, so closing it frees the port while the
 * child is still running.
 */
#include "os/tcp_listener.hpp"

#include <gtest/gtest.h>

#include "os/process.hpp"

namespace vemtra::os {
namespace {

TEST(TcpListener, HoldsItsPortUntilClosed) {
  auto first = listen_on_loopback(0);
  ASSERT_TRUE(first) << first.error().text();
  const auto port = first->local_port();
  ASSERT_TRUE(port);
  EXPECT_NE(*port, 0);

  auto second = listen_on_loopback(*port);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), IoErrorKind::AddrInUse);
  EXPECT_TRUE(second.error().text().find("(os error ") != std::string::npos);

  first->close();
  EXPECT_TRUE(listen_on_loopback(*port)) << "the port stays taken after close";
}

TEST(TcpListener, ChildProcessesDoNotInheritIt) {
  auto listener = listen_on_loopback(0);
  ASSERT_TRUE(listener);
  const std::uint16_t port = *listener->local_port();

  ProcessOptions options;
  options.program = VEMTRA_CHILD_HELPER;
  options.arguments = {"sleep", "20000"};
  auto child = spawn_process(options);
  ASSERT_TRUE(child) << child.error().text();

  // Were the socket inherited, the child would keep the port bound.
  listener->close();
  auto again = listen_on_loopback(port);
  EXPECT_TRUE(again) << again.error().text();
  // The long-sleeping child is killed and reaped so it does not outlive the test.
  child->process.kill();
  child->process.wait();
}

}  // namespace
}  // namespace vemtra::os
