// The command access authority: decides, for each request from a page to a
// command, whether a granted permission allows it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/permission_manifests.hpp"

namespace vemtra::config {

struct CommandRequest {
  std::string_view group;    // a manifest's name: "core:window", "updater"
  std::string_view command;  // "close"
  std::string_view window;   // the label of the requesting page's window
  std::string_view origin;   // the requesting page's origin, e.g. "http://127.0.0.1:5170"
  bool local_origin = false;  // the page comes from the application's own assets
};

// Where a granted (or denied) command may be called from.
struct CommandGrant {
  std::vector<std::string> windows;
  bool local = true;
  std::vector<std::string> remote_origins;
};

// Everything the capabilities grant, resolved against the manifests.
// Commands are keyed "group|command".
struct ResolvedGrants {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_commands;
  std::map<std::string, nlohmann::json, std::less<>> command_scopes;
  std::map<std::string, nlohmann::json, std::less<>> global_scopes;
  // Whether the application defines permissions of its own.
  bool has_app_permissions = false;
};

class CommandAccess {
 public:
  CommandAccess(PermissionManifests manifests, ResolvedGrants grants);

  // Allowed only when some grant covers the request and no denial does.
  bool allows(const CommandRequest& request) const;

  const PermissionManifests& manifests() const { return manifests_; }
  const ResolvedGrants& grants() const { return grants_; }

 private:
  PermissionManifests manifests_;
  ResolvedGrants grants_;
};

}  // namespace vemtra::config
