// PendingUpdate: the managed state through which the update loop hands a
// verified installer to the exit path.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/updater/updater_plugin.hpp"
#include "support/poisonable_mutex.hpp"

namespace vemtra::updater {

// A downloaded installer whose signature verified, waiting for the exit.
struct StagedUpdate {
  // The plugin's record; it carries the pass's before-exit hook.
  framework::updater::AvailableUpdate update;
  std::vector<std::uint8_t> bytes;
  // Set by the before-exit hook: the local server has been stopped for the installer.
  std::shared_ptr<std::atomic<bool>> installing;
};

// At most one staged update, under a lock that a failing holder poisons.
struct PendingUpdate {
  // The name the framework's missing-state failure gives it.
  static constexpr std::string_view kDisplayName = "vemtra_desktop::updater::PendingUpdate";
  PoisonableMutex<std::optional<StagedUpdate>> slot;
};

}  // namespace vemtra::updater
