// The single-instance hand-over between two real processes, a running
// instance that died leaving nothing that blocks the next one, and peers
// that stay silent on the channel.
#include "framework/single_instance.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/folders.hpp"
#include "os/instance_channel.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/process_info.hpp"
#include "os/testing/pipe_lines.hpp"
#include "second_launch.hpp"
#include "test_application.hpp"

namespace vemtra::framework {
namespace {

// A peer that stays silent is dropped by the running instance: true once the
// stream ends, false when it has not ended within a minute.
bool dropped_within_a_minute(os::InstanceStream& stream) {
  std::array<std::byte, 1> byte{};
  // At most 12 reads; each TimedOut error starts another, so the whole wait lasts twelve of the
  // stream's own read timeouts.
  for (int i = 0; i < 12; ++i) {
    auto got = stream.read_some(byte);
    // Zero bytes read means the running instance closed its end, so the peer was dropped; a byte
    // read means it was not, and any error but a timeout also counts as not dropped.
    if (got) return *got == 0;
    if (got.error().kind() != IoErrorKind::TimedOut) return false;
  }
  return false;
}

// The exit code once the process has ended; none (and the process killed)
// when it still runs after a minute.
std::optional<int> wait_for_exit_within_a_minute(os::Process& process) {
  // 1200 polls 50 ms apart make up the minute: 1200 × 50 ms = 60 s.
  for (int i = 0; i < 1200; ++i) {
    auto ended = process.try_wait();
    if (!ended) return std::nullopt;
    // The outer layer is the call's success; the inner optional is set once the process has ended
    // and holds its exit code.
    if (*ended) return **ended;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (void)process.kill();
  (void)process.wait();
  // Reached only after the kill and the wait that reaps the process, so it never outlives the
  // test.
  return std::nullopt;
}

// A message's length prefix for the largest message and all of it but its
// last byte: more than the channel buffers, so once it is written the
// running instance is reading it, waiting for that last byte.
std::vector<std::byte> message_missing_its_last_byte() {
  constexpr std::uint32_t size = 1 << 20;
  std::vector<std::byte> bytes(4 + size - 1, std::byte{' '});
  // The prefix is little-endian: byte i holds bits 8i to 8i+7, so 1 << 20 becomes 00 00 10 00,
  // followed by 1,048,575 spaces.
  for (int i = 0; i < 4; ++i) bytes[std::size_t(i)] = std::byte((size >> (8 * i)) & 0xff);
  return bytes;
}

TEST(SingleInstance, ASecondLaunchHandsOverItsArgumentsAndFolderAndExitsWithZero) {
  const FrameworkContext context = test_context();
  std::vector<std::string> arguments;
  std::string folder;
  std::thread::id callback_thread;
  int second_status = -1;
  std::thread launcher;
  Builder builder;
  builder.plugin(single_instance_plugin(
      [&](const ApplicationHandle& app, std::vector<std::string> args, std::string cwd) {
        arguments = std::move(args);
        folder = std::move(cwd);
        callback_thread = std::this_thread::get_id();
        (void)app.exit(0);
      }));
  builder.setup([&](const ApplicationHandle& app) -> FrameworkResult<void> {
    launcher = std::thread([&, app] {
      // run_probe blocks until the probe ends; a probe whose own setup runs exits with 3, so any
      // status but 0 means no hand-over happened.
      second_status = run_probe(context.identifier, "second --flag value=1");
      // Exit 9 ends run_return, so the test fails instead of waiting for a hand-over that will not
      // come.
      if (second_status != 0) (void)app.exit(9);
    });
    return {};
  });
  auto app = std::move(builder).build(context);
  ASSERT_TRUE(app.has_value()) << app.error().text();
  const int code = app->run_return({});
  launcher.join();
  EXPECT_EQ(second_status, 0);
  EXPECT_EQ(code, 0);
  // The callback runs on the thread that called run_return, here the test's own.
  EXPECT_EQ(callback_thread, std::this_thread::get_id());
  // Five: the probe's program path, the identifier, the mode and the two extra words.
  ASSERT_EQ(arguments.size(), 5U);
  EXPECT_NE(arguments[0].find("framework_instance_probe"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>(arguments.begin() + 1, arguments.end()),
            (std::vector<std::string>{context.identifier, "second", "--flag", "value=1"}));
  EXPECT_EQ(folder, os::display_path(std::filesystem::current_path()));
}

TEST(SingleInstance, ARunningInstanceExitsWhileAClientItIsReadingFromStaysSilent) {
  const std::string identifier = test_context().identifier;
  os::ProcessOptions options;
  options.program = probe_path();
  options.arguments = {identifier, "serve"};
  options.stdin_stream = os::Stdio::pipe();
  options.stdout_stream = os::Stdio::pipe();
  auto probe = os::spawn_process(options);
  ASSERT_TRUE(probe.has_value()) << probe.error().text();
  // Waiting for "ready" means the probe has claimed the channel before the silent client connects.
  ASSERT_EQ(os::testing::read_line(*probe->stdout_pipe), "ready");

  auto silent = os::connect_instance_channel(identifier);
  ASSERT_TRUE(silent.has_value()) << silent.error().text();
  // The message is larger than the channel buffers, so write_all only returns once the running
  // instance is reading it.
  ASSERT_TRUE(silent->stream.write_all(message_missing_its_last_byte()));
  probe->stdin_pipe->close();  // asks the running instance to exit

  // Exit code 0 within a minute shows that the unfinished read does not hold the instance open.
  EXPECT_EQ(wait_for_exit_within_a_minute(probe->process), std::optional<int>(0));
}

TEST(SingleInstance, ALaterLaunchHandsOverOnceASilentClientWasDropped) {
  const FrameworkContext context = test_context();
  bool dropped = false;
  // `before` runs on the launcher thread ahead of the probe, so the probe connects only after the
  // silent client was dropped or the minute passed.
  const SecondLaunch run = run_second_launch(context, [&] {
    auto silent = os::connect_instance_channel(context.identifier);
    dropped = silent && dropped_within_a_minute(silent->stream);
  });
  ASSERT_TRUE(run.built.has_value()) << run.built.error().text();
  EXPECT_TRUE(dropped);
  EXPECT_EQ(run.second_status, 0);
  EXPECT_TRUE(run.handed_over);
  EXPECT_EQ(run.code, 0);
}

TEST(SingleInstance, TheClientLearnsWhichProcessHoldsTheChannel) {
  const std::string identifier = test_context().identifier;
  auto claimed = os::claim_instance_channel(identifier);
  ASSERT_TRUE(claimed && claimed->has_value());
  // In holder mode the probe exits with 0 when holder_pid matches this process's id, 6 when it
  // differs and 7 when it cannot connect.
  EXPECT_EQ(run_probe(identifier, "holder " + std::to_string(os::current_process_id())), 0);
}

TEST(SingleInstance, InterruptEndsATransferUnderWayAndASilentHolderTimesOut) {
  const std::string identifier = test_context().identifier;
  auto claimed = os::claim_instance_channel(identifier);
  ASSERT_TRUE(claimed && claimed->has_value());
  os::InstanceListener& listener = **claimed;
  auto client = os::connect_instance_channel(identifier);
  ASSERT_TRUE(client.has_value()) << client.error().text();
  auto accepted = listener.accept();
  ASSERT_TRUE(accepted && accepted->has_value());

  std::optional<IoResult<std::size_t>> read;
  std::thread reader([&] {
    std::array<std::byte, 1> byte{};
    read = (*accepted)->read_some(byte);
  });
  // The interrupt ends the reader's read from another thread; it comes back as an error of kind
  // Other.
  listener.interrupt();
  reader.join();
  ASSERT_TRUE(read.has_value());
  ASSERT_FALSE(read->has_value());
  EXPECT_EQ(read->error().kind(), IoErrorKind::Other) << read->error().text();
  auto after = listener.accept();
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->has_value());

  // The holder's end stays open and says nothing.
  std::array<std::byte, 1> byte{};
  // The listener is still alive, so the client's end is not closed and its read ends by timeout
  // rather than at end of stream.
  auto waited = client->stream.read_some(byte);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().kind(), IoErrorKind::TimedOut) << waited.error().text();
}

TEST(SingleInstance, AnInstanceThatDiedLeavesTheChannelFree) {
  const FrameworkContext context = test_context();
  // The probe becomes the holder and then leaves through std::_Exit with 5, skipping destructors
  // and exit handlers.
  EXPECT_NE(run_probe(context.identifier, "crash"), 0);
  auto claimed = os::claim_instance_channel(context.identifier);
  ASSERT_TRUE(claimed.has_value()) << claimed.error().text();
  EXPECT_TRUE(claimed->has_value());
}

TEST(SingleInstance, TheChannelIsKeyedOnTheIdentifier) {
  const std::string first = test_context().identifier;
  const std::string second = test_context().identifier;
  auto a = os::claim_instance_channel(first);
  // The same identifier while `a` holds it: the call succeeds but yields no listener.
  auto again = os::claim_instance_channel(first);
  auto b = os::claim_instance_channel(second);
  ASSERT_TRUE(a && again && b);
  EXPECT_TRUE(a->has_value());
  EXPECT_FALSE(again->has_value());
  EXPECT_TRUE(b->has_value());
}

}  // namespace
}  // namespace vemtra::framework
