// PendingUpdate: the managed state through which the update loop hands a
// verified installer to the exit path.
#pragma once

#include <optional>

#include "support/poisonable_mutex.hpp"

namespace vemtra::updater {

// A downloaded installer whose signature verified, waiting for the exit.
struct StagedUpdate {};

// At most one staged update, under a lock that a failing holder poisons.
struct PendingUpdate {
  PoisonableMutex<std::optional<StagedUpdate>> slot;
};

}  // namespace vemtra::updater
