// Managed state: one value per type, constructed in place, and the two
// aborting misuses that name the type.
#include "framework/state_registry.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

namespace vemtra_test_types {
// Guarded holds a mutex and so can be neither copied nor moved; managing it shows the value is
// built in place.
struct Guarded {
  std::mutex mutex;
  std::optional<int> slot;
};
struct NeverManaged {};
// kDisplayName takes the place of the type's qualified name in both abort messages, as the last
// test shows.
struct Named {
  static constexpr const char* kDisplayName = "product::Named";
};
}  // namespace vemtra_test_types

namespace vemtra::framework {
namespace {

using vemtra_test_types::Guarded;
using vemtra_test_types::Named;
using vemtra_test_types::NeverManaged;

TEST(StateRegistry, KeepsOneValuePerTypeConstructedInPlace) {
  StateRegistry states;
  states.manage<Guarded>();
  // The argument goes to std::string's constructor.
  states.manage<std::string>("text");
  states.get<Guarded>().slot = 4;
  EXPECT_EQ(states.get<Guarded>().slot, 4);
  EXPECT_EQ(states.get<std::string>(), "text");
  // try_get gives the managed value's own address, and nullptr for a type never managed.
  EXPECT_EQ(states.try_get<Guarded>(), &states.get<Guarded>());
  EXPECT_EQ(states.try_get<NeverManaged>(), nullptr);
}

// The second manage of the same type aborts; the message carries the type's namespace-qualified
// name.
TEST(StateRegistryDeathTest, SecondRegistrationStopsTheProgramNamingTheType) {
  EXPECT_DEATH(
      {
        StateRegistry states;
        states.manage<Guarded>();
        states.manage<Guarded>();
      },
      "state for type `vemtra_test_types::Guarded` is already managed");
}

TEST(StateRegistryDeathTest, LookupOfAnUnmanagedTypeStopsTheProgramNamingTheType) {
  EXPECT_DEATH(
      {
        StateRegistry states;
        states.get<NeverManaged>();
      },
      "state not managed for type `vemtra_test_types::NeverManaged`");
}

TEST(StateRegistryDeathTest, ATypeThatNamesItselfIsNamedSo) {
  EXPECT_DEATH(
      {
        StateRegistry states;
        states.get<Named>();
      },
      "state not managed for type `product::Named`");
  // The already-managed message uses the display name too.
  EXPECT_DEATH(
      {
        StateRegistry states;
        states.manage<Named>();
        states.manage<Named>();
      },
      "state for type `product::Named` is already managed");
}

}  // namespace
}  // namespace vemtra::framework
