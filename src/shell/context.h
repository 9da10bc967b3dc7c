#pragma once

// What the shell needs to know about an application before its first window opens: identity, windows,
// security policy, permissions, facility settings, icon and the embedded page. All of it is fixed when the
// program is built. No GTK here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/desktop_interface.h"

namespace quarn::shell {

// One stored, brotli-compressed file body; identical files share one blob.
struct AssetBlob {
  std::span<const std::uint8_t> compressed;
  std::size_t original_size = 0;
};

struct AssetEntry {
  std::string_view path;  // from the page folder's root, with a leading "/"
  std::size_t blob = 0;   // index into AssetTable::blobs
};

struct PageScriptHashes {
  std::string_view path;
  std::vector<std::string_view> hashes;  // "'sha256-...'" of the page's inline scripts
};

struct AssetTable {
  std::vector<AssetEntry> entries;
  std::vector<AssetBlob> blobs;
  // Applies to every page: the hash of the shell's initialisation script.
  std::string_view global_script_hash;
  std::vector<PageScriptHashes> page_hashes;

  [[nodiscard]] const AssetEntry* find(std::string_view path) const;
  [[nodiscard]] std::span<const std::string_view> inline_hashes(std::string_view path) const;
};

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

enum class Theme { light, dark };

struct Size {
  int width = 0;
  int height = 0;
};

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded files
  std::string title;
  Size inner_size;
  std::optional<Size> min_inner_size;
  std::optional<Size> max_inner_size;
  std::optional<Theme> theme;
  std::optional<Rgba> background_color;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool resizable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool center = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
};

struct AppConfig {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  UpdaterSettings updater;
};

// One command group's permissions: "allow-<command>" and "deny-<command>" for each, plus named sets.
struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names (snake case)
  std::vector<std::string> deny;
  std::vector<std::string> scope_allow_urls;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;  // other permission or set identifiers
};

struct PermissionManifest {
  std::string group;  // "core:window", "store", ...
  std::vector<Permission> permissions;
  std::optional<PermissionSet> default_set;
};

// The page's granted commands, each "plugin:<group>|<command>", with the conditions they all share.
struct ResolvedCapability {
  std::vector<std::string> commands;
  std::vector<std::string> window_labels;  // exact labels
  bool local_pages_only = true;
  std::vector<std::string> opener_allow_urls;  // patterns ending in '*'
  std::vector<std::string> opener_deny_urls;
};

struct GeneratedContext {
  AppConfig config;
  PackageInfo package;
  std::vector<PermissionManifest> manifests;
  ResolvedCapability capability;
  std::optional<Icon> default_window_icon;
  AssetTable assets;
};

// The app's own origin and the command channel's.
inline constexpr std::string_view app_scheme = "tolvek";
inline constexpr std::string_view app_origin = "tolvek://localhost";
inline constexpr std::string_view ipc_scheme = "ipc";

}  // namespace quarn::shell
