// The built-in manifests: every command of a group has an "allow-" and a
// "deny-" permission; a group's default set allows the commands that only
// read. None of them is granted unless a capability names it.
#include "config/permission_manifests.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include <fmt/format.h>

namespace vemtra::config {
namespace {

// Both spans view the constexpr arrays below. Names in default_allowed are turned into "allow-"
// identifiers without being checked against commands.
struct CommandGroup {
  std::string_view name;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_allowed;
};

// Of the app commands, only the five queries that report the application's identity are in the
// default set; showing, hiding and theme changes must be granted one by one.
constexpr std::string_view app_commands[] = {
    "version", "name", "framework_version", "identifier", "bundle_type", "app_show", "app_hide",
    "default_window_icon", "set_app_theme", "set_dock_visibility", "fetch_data_store_identifiers",
    "remove_data_store", "register_listener", "remove_listener", "supports_multiple_windows"};
constexpr std::string_view app_defaults[] = {"version", "name", "framework_version", "identifier",
                                             "bundle_type"};

// The event, image, path, resources and updater groups list every command as a default.
constexpr std::string_view event_commands[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view event_defaults[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view image_commands[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view image_defaults[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::string_view menu_commands[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
    "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
    "is_checked", "set_checked", "set_icon"};
// Menu, tray, webview and window defaults keep only the commands that read state; every "set_"
// command and every command that creates or removes something is left out.
constexpr std::string_view menu_defaults[] = {"items", "get", "text", "is_enabled", "is_checked"};

constexpr std::string_view path_commands[] = {"resolve_directory", "resolve", "normalize", "join",
                                              "dirname", "extname", "basename", "is_absolute"};
constexpr std::string_view path_defaults[] = {"resolve_directory", "resolve", "normalize", "join",
                                              "dirname", "extname", "basename", "is_absolute"};

constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view resources_defaults[] = {"close"};

constexpr std::string_view tray_commands[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click", "get_rect"};
constexpr std::string_view tray_defaults[] = {"get_by_id", "get_rect"};

constexpr std::string_view webview_commands[] = {
    "get_all_webviews", "create_webview", "create_webview_window", "webview_position", "webview_size",
    "print", "webview_close", "set_webview_size", "set_webview_position", "set_webview_focus",
    "set_webview_auto_resize", "set_webview_zoom", "set_webview_background_color",
    "clear_all_browsing_data", "reparent", "internal_toggle_devtools", "webview_hide", "webview_show"};
constexpr std::string_view webview_defaults[] = {"get_all_webviews", "webview_position", "webview_size"};

constexpr std::string_view window_commands[] = {
    "create", "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "center", "request_user_attention", "set_enabled",
    "set_resizable", "set_maximizable", "set_minimizable", "set_closable", "set_title", "maximize",
    "unmaximize", "minimize", "unminimize", "show", "hide", "close", "destroy", "set_decorations",
    "set_shadow", "set_effects", "set_always_on_top", "set_always_on_bottom", "set_content_protected",
    "set_size", "set_min_size", "set_max_size", "set_size_constraints", "set_position",
    "set_fullscreen", "set_simple_fullscreen", "set_focus", "set_focusable", "set_skip_taskbar",
    "set_cursor_grab", "set_cursor_visible", "set_cursor_icon", "set_cursor_position",
    "set_ignore_cursor_events", "start_dragging", "start_resize_dragging", "set_progress_bar",
    "set_badge_count", "set_badge_label", "set_overlay_icon", "set_icon",
    "set_visible_on_all_workspaces", "set_title_bar_style", "set_theme", "set_background_color",
    "toggle_maximize", "internal_toggle_maximize", "set_traffic_light_position", "request_redraw"};
constexpr std::string_view window_defaults[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top"};

constexpr std::string_view updater_commands[] = {"check", "download", "install", "download_and_install"};
constexpr std::string_view updater_defaults[] = {"check", "download", "install", "download_and_install"};

// This order fixes the order of the core default set's entries; the map of manifests is sorted by
// name whatever the order here.
constexpr CommandGroup core_groups[] = {
    {"core:app", app_commands, app_defaults},
    {"core:event", event_commands, event_defaults},
    {"core:image", image_commands, image_defaults},
    {"core:menu", menu_commands, menu_defaults},
    {"core:path", path_commands, path_defaults},
    {"core:resources", resources_commands, resources_defaults},
    {"core:tray", tray_commands, tray_defaults},
    {"core:webview", webview_commands, webview_defaults},
    {"core:window", window_commands, window_defaults},
};
// Kept outside core_groups, so the core default set does not include the updater's default set.
constexpr CommandGroup updater_group{"updater", updater_commands, updater_defaults};

// Every default set has this identifier, and core refers to a group's set as "group:default".
constexpr std::string_view default_set_name = "default";

// Permission identifiers spell command names with "-" for "_".
std::string permission_name(std::string_view prefix, std::string_view command) {
  // permission_name("allow", "set_app_theme") gives "allow-set-app-theme". The replacement runs
  // over the prefix as well, which is harmless while neither prefix has an underscore.
  std::string name = fmt::format("{}-{}", prefix, command);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// Each command yields a pair of permissions, one that allows it and one that denies it, each
// naming only that command. Identifiers are unique only within a manifest, so "new" in
// "core:image" and in "core:menu" never clash.
PermissionManifest group_manifest(const CommandGroup& group) {
  PermissionManifest manifest{.name = std::string(group.name), .default_set = std::nullopt, .permissions = {}};
  for (const std::string_view command : group.commands) {
    Permission allow{.identifier = permission_name("allow", command),
                     .description = fmt::format("Enables the {} command without any pre-configured scope.", command),
                     .allowed_commands = {std::string(command)},
                     .denied_commands = {}};
    Permission deny{.identifier = permission_name("deny", command),
                    .description = fmt::format("Denies the {} command without any pre-configured scope.", command),
                    .allowed_commands = {},
                    .denied_commands = {std::string(command)}};
    // std::map::emplace keeps the first entry when an identifier is already present, so a repeated
    // command name would leave the first pair in place.
    manifest.permissions.emplace(allow.identifier, std::move(allow));
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
  // The default set holds only "allow-" identifiers, in the order of default_allowed, and no
  // denial.
  PermissionSet defaults{.identifier = std::string(default_set_name),
                         .description = fmt::format("Default permissions of {}.", group.name),
                         .permissions = {}};
  for (const std::string_view command : group.default_allowed) {
    defaults.permissions.push_back(permission_name("allow", command));
  }
  // Every group manifest therefore has a default set; only its permissions map differs in size
  // from group to group.
  manifest.default_set = std::move(defaults);
  return manifest;
}

// "core" holds no permission of its own: its default set names the groups' sets.
PermissionManifest core_manifest() {
  // Each entry names another manifest's set rather than a permission, for example
  // "core:window:default", so resolving core's default set means looking up the nine group
  // manifests.
  PermissionSet defaults{.identifier = std::string(default_set_name),
                         .description = "Default core permissions: the default set of every core group.",
                         .permissions = {}};
  for (const CommandGroup& group : core_groups) {
    defaults.permissions.push_back(fmt::format("{}:{}", group.name, default_set_name));
  }
  return PermissionManifest{.name = "core", .default_set = std::move(defaults), .permissions = {}};
}

}  // namespace

// Builds the manifests afresh on every call. Neither they nor their default sets grant anything: a
// capability has to name a permission or set before ResolvedGrants can contain it.
PermissionManifests built_in_permission_manifests() {
  PermissionManifests manifests;
  manifests.emplace("core", core_manifest());
  for (const CommandGroup& group : core_groups) {
    manifests.emplace(std::string(group.name), group_manifest(group));
  }
  // The updater manifest is built from the same template as the core groups, so its permissions
  // follow the same "allow-"/"deny-" naming.
  manifests.emplace(std::string(updater_group.name), group_manifest(updater_group));
  return manifests;
}

}  // namespace vemtra::config
