// Command access decisions: a denial wins over any grant, and a request
// nothing grants is refused.
#include "config/command_access.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vemtra::config {
namespace {

bool covers(const CommandGrant& grant, const CommandRequest& request) {
  const bool window = std::ranges::find(grant.windows, request.window) != grant.windows.end();
  const bool origin = request.local_origin
                          ? grant.local
                          : std::ranges::find(grant.remote_origins, request.origin) != grant.remote_origins.end();
  return window && origin;
}

bool any_covers(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& commands,
                const std::string& key, const CommandRequest& request) {
  const auto found = commands.find(key);
  return found != commands.end() &&
         std::ranges::any_of(found->second, [&](const CommandGrant& grant) { return covers(grant, request); });
}

}  // namespace

CommandAccess::CommandAccess(PermissionManifests manifests, ResolvedGrants grants)
    : manifests_(std::move(manifests)), grants_(std::move(grants)) {}

bool CommandAccess::allows(const CommandRequest& request) const {
  // Group "core:window" and command "close" give "core:window|close", the key form of both
  // ResolvedGrants maps.
  const std::string key = fmt::format("{}|{}", request.group, request.command);
  // Denials are checked first, so a request covered by both a denial and a grant is refused.
  if (any_covers(grants_.denied_commands, key, request)) {
    return false;
  }
  return any_covers(grants_.allowed_commands, key, request);
}

}  // namespace vemtra::config
