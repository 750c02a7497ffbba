// The application context: package information, failure on a broken build,
// the default window icon, the permission manifests and command access.
#include "config/application_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace vemtra::config {
namespace {

// Builds the context from the compiled-in asset table. Like the configuration helper, it uses a
// non-fatal check because it returns a value.
ApplicationContext compiled_context() {
  auto context = context_entry(embedded_asset_table());
  EXPECT_TRUE(context.has_value()) << context.error().text();
  return std::move(*context);
}

TEST(ApplicationContext, PackageInfoCarriesTheRunningVersion) {
  const ApplicationContext context = compiled_context();
  const PackageInfo& info = context.package_info;
  EXPECT_EQ(info.name, "Vemtra QA 20260928");
  EXPECT_EQ(info.version, (SemanticVersion{.major = 0, .minor = 1, .patch = 6, .pre_release = {}, .build = {}}));
  EXPECT_EQ(info.authors, "Corbelwick");
  EXPECT_EQ(info.description, "Vemtra offline-capable desktop shell");
  EXPECT_EQ(info.package_name, "vemtra-desktop");
  // The configuration inside the context keeps the identifier of the compiled build identity.
  EXPECT_EQ(context.configuration.identifier, compiled_build_identity.identifier);

  for (const auto* newer : {"0.1.7", "0.2.0", "1.0.0"}) {
    EXPECT_TRUE(is_newer_version(*parse_semantic_version(newer), info.version)) << newer;
  }
  // "0.1.6-rc.1" is not newer because, under Semantic Versioning, a pre-release ranks below its
  // release. The equal version "0.1.6" is not newer either.
  for (const auto* not_newer : {"0.1.6", "0.1.5", "0.1.6-rc.1"}) {
    EXPECT_FALSE(is_newer_version(*parse_semantic_version(not_newer), info.version)) << not_newer;
  }
  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.global_api_scripts);
}

TEST(ApplicationContext, FailsWhenTheVersionIsNotSemanticVersioning) {
  // Each text breaks one rule: empty, only two parts, a leading "v", a trailing space, a leading
  // zero in the minor part, or a fourth part.
  for (const auto* version : {"", "0.1", "v0.1.6", "0.1.6 ", "0.01.6", "0.1.6.0"}) {
    // A fresh copy per case, so only the version differs from the compiled build and any failure
    // is due to it.
    BuildIdentity build = compiled_build_identity;
    build.version = version;
    const auto context = generate_context_for(build, embedded_asset_table());
    ASSERT_FALSE(context.has_value()) << version;
    // Both the error kind and a fragment of its message are checked, so the failure must come from
    // version parsing and not from some other step.
    EXPECT_EQ(context.error().kind(), IoErrorKind::InvalidData);
    EXPECT_NE(context.error().text().find("is not a Semantic Versioning version"), std::string::npos)
        << context.error().text();
  }
}

TEST(ApplicationContext, FailsWhenTheDevelopmentServerAddressIsNotAUrl) {
  // Relative, hostless, bad port, forbidden host code point, and no text at all.
  for (const auto* address : {"", "127.0.0.1:3000", "/index.html", "http://", "http://127.0.0.1:99999/",
                              "http://exa mple.com/"}) {
    BuildIdentity build = compiled_build_identity;
    build.dev_server_url = address;
    const auto context = generate_context_for(build, embedded_asset_table());
    ASSERT_FALSE(context.has_value()) << address;
    EXPECT_EQ(context.error().kind(), IoErrorKind::InvalidData);
    EXPECT_NE(context.error().text().find("is not a URL"), std::string::npos) << context.error().text();
  }
}

TEST(ApplicationContext, KeepsTheDevelopmentServerAddressSerialised) {
  BuildIdentity build = compiled_build_identity;
  // Upper-case scheme and host, and no path at all.
  build.dev_server_url = "HTTP://LOCALHOST:3000";
  const auto context = generate_context_for(build, embedded_asset_table());
  ASSERT_TRUE(context.has_value()) << context.error().text();
  // The address is kept in its serialised form: scheme and host are lower-cased and the empty path
  // becomes "/".
  EXPECT_EQ(context->configuration.dev_server_url, "http://localhost:3000/");
}

TEST(ApplicationContext, DefaultWindowIconIsTheBorrowed32PixelImage) {
  const ApplicationContext context = compiled_context();
  const RgbaImage& icon = context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels of four bytes each give 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Equal data pointers show that the context refers to the same pixel buffer as
  // default_window_icon() instead of holding its own copy.
  EXPECT_EQ(icon.rgba.data(), default_window_icon().rgba.data());
  // The alpha byte is the fourth of each pixel, so indices 3, 7, 11 and so on are checked; index 7
  // is reported as pixel 1. Every pixel must be fully opaque.
  for (std::size_t alpha = 3; alpha < icon.rgba.size(); alpha += 4) {
    ASSERT_EQ(icon.rgba[alpha], 0xff) << "pixel " << alpha / 4;
  }
}

TEST(PermissionManifests, ElevenManifestsWith334Permissions) {
  // Listed in the order the manifests are iterated, since the vectors are compared element by
  // element. The counts add up to 334.
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"core", 0},           {"core:app", 30},     {"core:event", 8},  {"core:image", 10},
      {"core:menu", 44},     {"core:path", 16},    {"core:resources", 2}, {"core:tray", 24},
      {"core:webview", 36},  {"core:window", 156}, {"updater", 8},
  };
  const ApplicationContext context = compiled_context();
  const PermissionManifests& manifests = context.command_access.manifests();
  std::vector<std::pair<std::string, std::size_t>> actual;
  std::size_t total = 0;
  for (const auto& [name, manifest] : manifests) {
    EXPECT_EQ(manifest.name, name);
    actual.emplace_back(name, manifest.permissions.size());
    total += manifest.permissions.size();
    // Every default set names permissions that exist.
    ASSERT_TRUE(manifest.default_set) << name;
    for (const auto& permission : manifest.default_set->permissions) {
      // The core default set names the default sets of the other core groups. For
      // "core:window:default", the text before the last colon, "core:window", must be a manifest
      // that has a default set.
      if (name == "core") {
        const auto group = permission.substr(0, permission.rfind(':'));
        ASSERT_TRUE(manifests.contains(group)) << permission;
        EXPECT_TRUE(manifests.at(group).default_set) << permission;
      } else {
        // The default set of any other manifest may only name permissions of that same manifest.
        EXPECT_TRUE(manifest.permissions.contains(permission)) << name << " " << permission;
      }
    }
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(total, 334u);
  EXPECT_EQ(manifests.at("core").default_set->permissions.size(), 9u);
  EXPECT_EQ(manifests.at("updater").default_set->permissions,
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install", "allow-download-and-install"}));
  // deny-close denies only "close" and allows nothing.
  const Permission& deny_close = manifests.at("core:window").permissions.at("deny-close");
  EXPECT_EQ(deny_close.denied_commands, std::vector<std::string>{"close"});
  EXPECT_TRUE(deny_close.allowed_commands.empty());
}

TEST(CommandAccess, RefusesEveryRequestFromAPage) {
  const ApplicationContext context = compiled_context();
  // The compiled grants are all empty, which is what makes every request below fail.
  const ResolvedGrants& grants = context.command_access.grants();
  EXPECT_TRUE(grants.allowed_commands.empty());
  EXPECT_TRUE(grants.denied_commands.empty());
  EXPECT_TRUE(grants.command_scopes.empty());
  EXPECT_TRUE(grants.global_scopes.empty());
  EXPECT_FALSE(grants.has_app_permissions);

  // Each request gives group, command, window label, remote origin and whether the page is local.
  // They mix local and remote pages, two windows, known groups and "shell", which has no manifest.
  const CommandRequest requests[] = {
      {"core:window", "close", "main", "http://127.0.0.1:5170", false},
      {"core:window", "set_title", "main", "", true},
      {"core:webview", "print", "print-preview-1", "", true},
      {"core:app", "version", "main", "http://127.0.0.1:5170", false},
      {"core:event", "listen", "main", "", true},
      {"updater", "check", "main", "http://127.0.0.1:5170", false},
      {"updater", "download_and_install", "print-preview-1", "", true},
      {"shell", "open", "main", "", true},
  };
  for (const auto& request : requests) {
    EXPECT_FALSE(context.command_access.allows(request)) << request.group << " " << request.command;
  }
}

// What refuses the pages is the absence of grants: a grant would allow, and
// a denial would still win over it.
TEST(CommandAccess, AllowsOnlyWhatAGrantCoversAndNoDenialDoes) {
  ResolvedGrants grants;
  // Grants are keyed "group|command". Each grant lists its windows, whether local pages count, and
  // the remote origins it covers.
  grants.allowed_commands["core:window|close"].push_back({.windows = {"main"}, .local = true, .remote_origins = {}});
  grants.allowed_commands["core:window|hide"].push_back(
      {.windows = {"main"}, .local = false, .remote_origins = {"http://127.0.0.1:5170"}});
  grants.allowed_commands["core:window|show"].push_back({.windows = {"main"}, .local = true, .remote_origins = {}});
  // The same command is both granted and denied, to show which one wins.
  grants.denied_commands["core:window|show"].push_back({.windows = {"main"}, .local = true, .remote_origins = {}});
  const CommandAccess access(built_in_permission_manifests(), std::move(grants));

  // Close is allowed for a local page in "main" but not for the same page in another window.
  EXPECT_TRUE(access.allows({"core:window", "close", "main", "", true}));
  EXPECT_FALSE(access.allows({"core:window", "close", "print-preview-1", "", true}));
  // The close grant covers only local pages, so a remote page in "main" is refused.
  EXPECT_FALSE(access.allows({"core:window", "close", "main", "http://127.0.0.1:5170", false}));
  EXPECT_TRUE(access.allows({"core:window", "hide", "main", "http://127.0.0.1:5170", false}));
  // Hide is granted to one origin only, and port 5171 makes a different origin.
  EXPECT_FALSE(access.allows({"core:window", "hide", "main", "http://127.0.0.1:5171", false}));
  // Show has a matching grant and a matching denial, and the denial wins.
  EXPECT_FALSE(access.allows({"core:window", "show", "main", "", true}));
  // No key "core:webview|close" exists, so the grant for the window group's close does not carry
  // over.
  EXPECT_FALSE(access.allows({"core:webview", "close", "main", "", true}));
}

}  // namespace
}  // namespace vemtra::config
