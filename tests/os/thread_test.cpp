// The sized thread: it runs its body to the end before the caller goes on,
// gives it the stack asked for, and refuses a stack that cannot exist.
#include "os/thread.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <thread>

namespace vemtra::os {
namespace {

constexpr std::size_t kEightMiB = 8 * 1024 * 1024;
constexpr std::size_t kFrameBytes = 64 * 1024;

// Uses about depth * 64 KiB of stack; the buffer is written and read so
// that the compiler keeps every frame.
std::size_t use_stack(std::size_t depth) {
  volatile unsigned char frame[kFrameBytes];
  std::memset(const_cast<unsigned char*>(frame), int(depth & 0xff), sizeof frame);
  if (depth == 0) return frame[0];
  return use_stack(depth - 1) + frame[kFrameBytes - 1];
}

TEST(SizedThread, RunsTheBodyOnAnotherThreadAndWaitsForIt) {
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  int runs = 0;
  auto ran = run_on_sized_thread("sized-test", kEightMiB, [&] {
    ran_on = std::this_thread::get_id();
    ++runs;
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().text();
  EXPECT_EQ(runs, 1);
  EXPECT_NE(ran_on, caller);
}

// Six MiB would overflow a default thread on Windows (1 MiB).
TEST(SizedThread, GivesTheBodyTheStackAskedFor) {
  std::size_t result = 0;
  auto ran = run_on_sized_thread("sized-test", kEightMiB, [&] { result = use_stack(96); });
  ASSERT_TRUE(ran.has_value()) << ran.error().text();
  EXPECT_GT(result, 0u);
}

TEST(SizedThread, AStackThatCannotExistFailsWithoutRunningTheBody) {
  bool ran_body = false;
  auto ran = run_on_sized_thread("sized-test", std::numeric_limits<std::size_t>::max() / 2, [&] { ran_body = true; });
  ASSERT_FALSE(ran.has_value());
  EXPECT_FALSE(ran.error().text().empty());
  EXPECT_FALSE(ran_body);
}

}  // namespace
}  // namespace vemtra::os
