// The permission manifests of the framework's built-in command groups and of
// the update plugin: which permission allows or denies which command.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vemtra::config {

struct Permission {
  std::string identifier;  // "allow-close", "deny-close"
  std::string description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Permissions of the manifest, or "group:set" names of other manifests' sets.
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::string name;  // "core:window", "updater"
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
};

using PermissionManifests = std::map<std::string, PermissionManifest, std::less<>>;

// "core", the nine "core:" groups and "updater": 334 permissions in all.
PermissionManifests built_in_permission_manifests();

}  // namespace vemtra::config
