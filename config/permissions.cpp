/*
 * Keeps every shell command group in one static table and derives two things from it: the
 * permission manifests the shell reads, and the one resolved capability the page runs with. For
 * each command, a group yields an allow- and a deny- permission, with snake_case names turned into
 * kebab-case, plus a default set that names the allowed defaults. A leading "core" manifest
 * bundles the default set of each core: group. resolved_capability walks the same defaults lists,
 * so a command added to a group's defaults appears both in that manifest's default set and in the
 * capability. Only the opener group carries a URL permission, filled from the same default_urls
 * list that the capability copies.
 */
#include "permissions.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quarn::config {
namespace {

// Keep defaults within commands. The default set names "allow-" plus each default, but only the
// entries in commands get a matching permission. resolved_capability grants every default
// regardless.
struct GroupTable {
  // Used as is for the manifest name, and with any "core:" prefix dropped in command keys.
  std::string_view group;
  // This order becomes the order of the allow/deny pairs in the manifest.
  std::initializer_list<std::string_view> commands;
  // The commands the group's default set allows.
  std::initializer_list<std::string_view> defaults;
};

// Every command the shell knows, by group. Queries and harmless calls are in the default sets; commands that
// change windows, webviews or the app's presence are not.
const GroupTable tables[] = {
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "framework_version",
      "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
      "set_dock_visibility", "supports_multiple_windows", "version"},
     {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"emit", "emit_to", "listen", "unlisten"}},
    {"core:image",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"core:menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"core:resources", {"close"}, {"close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
      "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_position", "webview_show", "webview_size"},
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"core:window",
     {"activity_name",
      "available_monitors",
      "center",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "request_user_attention",
      "scale_factor",
      "scene_identifier",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_fullscreen",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "show",
      "start_dragging",
      "start_resize_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      "unminimize"},
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
    {"global-shortcut", {"is_registered", "register", "register_all", "unregister", "unregister_all"}, {}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"}},
    {"os",
     {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"},
     {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"process", {"exit", "restart"}, {"exit", "restart"}},
    {"store",
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
      "set", "values"},
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
      "set", "values"}},
    {"updater",
     {"check", "download", "download_and_install", "install"},
     {"check", "download", "download_and_install", "install"}},
};

// The addresses the link opener may open by default.
const std::initializer_list<std::string_view> default_urls = {"mailto:*", "tel:*", "http://*", "https://*"};

// Only underscores change, so "set_always_on_top" becomes "set-always-on-top" and a name without
// underscores stays as it is.
std::string kebab(std::string_view snake) {
  std::string out(snake);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// "core:window" -> "window": the group's name in a command key.
std::string_view command_group(std::string_view group) {
  // Groups without the prefix pass through unchanged, so "global-shortcut" stays "global-shortcut"
  // in its command keys.
  constexpr std::string_view core = "core:";
  return group.starts_with(core) ? group.substr(core.size()) : group;
}

}  // namespace

// Produces 16 manifests: the "core" bundle first, then one for each of the 15 table groups in
// table order.
std::vector<shell::PermissionManifest> permission_manifests() {
  std::vector<shell::PermissionManifest> out;
  // The core manifest has no permissions of its own, only a default set that points at other
  // manifests' default sets.
  shell::PermissionManifest core{"core", {}, shell::PermissionSet{"default", {}}};
  for (const auto& table : tables) {
    // This adds entries such as "core:window:default", nine in all, one for each core: group.
    if (table.group.starts_with("core:"))
      core.default_set->permissions.push_back(std::string(table.group) + ":default");
  }
  out.push_back(std::move(core));
  for (const auto& table : tables) {
    shell::PermissionManifest manifest{std::string(table.group), {}, shell::PermissionSet{"default", {}}};
    for (auto command : table.commands) {
      // Each command yields a pair, so "open_path" gives "allow-open-path", which allows it, and
      // "deny-open-path", which denies it.
      manifest.permissions.push_back({"allow-" + kebab(command), {std::string(command)}, {}, {}});
      manifest.permissions.push_back({"deny-" + kebab(command), {}, {std::string(command)}, {}});
    }
    // The URL permission goes into the default set ahead of the command defaults. The opener
    // default set therefore reads allow-default-urls, then allow-open-url, then
    // allow-reveal-item-in-dir.
    if (table.group == "opener") {
      shell::Permission urls{"allow-default-urls", {}, {}, {}};
      for (auto url : default_urls) urls.scope_allow_urls.emplace_back(url);
      manifest.permissions.push_back(std::move(urls));
      manifest.default_set->permissions.push_back("allow-default-urls");
    }
    // A group with an empty defaults list, such as global-shortcut, ends with an empty default
    // set. Its commands then exist only as permissions that something else would have to name.
    for (auto command : table.defaults) manifest.default_set->permissions.push_back("allow-" + kebab(command));
    out.push_back(std::move(manifest));
  }
  return out;
}

// Builds keys from the snake_case command names, not the kebab permission names. For example,
// "core:window" with "title" gives "plugin:window|title", and "opener" with "open_url" gives
// "plugin:opener|open_url". Groups with no defaults add no keys.
shell::ResolvedCapability resolved_capability() {
  shell::ResolvedCapability capability;
  for (const auto& table : tables) {
    for (auto command : table.defaults) {
      capability.commands.push_back("plugin:" + std::string(command_group(table.group)) + "|" + std::string(command));
    }
  }
  // Only the window that main_window() labels "main" receives these commands.
  capability.window_labels = {"main"};
  capability.local_pages_only = true;
  // The same list that backs the opener's allow-default-urls permission, so the manifest and the
  // capability allow the same addresses.
  for (auto url : default_urls) capability.opener_allow_urls.emplace_back(url);
  return capability;
}

}  // namespace quarn::config
