// The poisoned mark of PoisonableMutex: set by a holder that fails, seen by
// every later holder, never in the way of using the value.
#include "support/poisonable_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace vemtra {
namespace {

TEST(PoisonableMutex, HealthyHoldersLeaveItUnpoisoned) {
  PoisonableMutex<int> state(1);
  {
    auto guard = state.lock();
    EXPECT_FALSE(guard.was_poisoned());
    *guard = 2;
  }
  std::thread([&state] { *state.lock() += 1; }).join();
  auto guard = state.lock();
  EXPECT_FALSE(guard.was_poisoned());
  EXPECT_EQ(*guard, 3);
}

TEST(PoisonableMutex, ExceptionLeavingTheLockedSectionPoisonsIt) {
  PoisonableMutex<int> state(1);
  try {
    auto guard = state.lock();
    *guard = 5;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(state.is_poisoned());
  for (int i = 0; i < 2; ++i) {
    auto guard = state.lock();  // still usable, and the mark stays
    EXPECT_TRUE(guard.was_poisoned());
    EXPECT_EQ(*guard, 5);
  }
}

TEST(PoisonableMutex, HolderCanMarkItsOwnFailure) {
  PoisonableMutex<int> state;
  {
    auto guard = state.lock();
    guard.poison();
    EXPECT_FALSE(state.is_poisoned());  // only once the lock is let go
  }
  EXPECT_TRUE(state.lock().was_poisoned());
}

TEST(PoisonableMutex, LockTakenDuringUnwindingIsPoisonedOnlyByItsOwnFailure) {
  PoisonableMutex<int> state;
  struct LocksWhileUnwinding {
    PoisonableMutex<int>& state;
    ~LocksWhileUnwinding() { *state.lock() = 7; }  // a healthy holder
  };
  try {
    LocksWhileUnwinding cleanup{state};
    throw std::runtime_error("unrelated failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(state.is_poisoned());
  EXPECT_EQ(*state.lock(), 7);
}

}  // namespace
}  // namespace vemtra
