/*
 * Assembles the single configuration value the shell starts from. It holds the product and updater
 * settings, one window description, and the package version split into parts. It also holds the
 * permission manifests and resolved capability built in permissions.cpp, the embedded window icon,
 * and the caller's asset table. Each call builds a fresh value, and no state is shared between
 * calls.
 */
#include "generated_context.h"

#include <cstdint>

#include "config/build_info.h"
#include "permissions.h"

namespace quarn::config {

// Generated from icons/window-icon-32.rgba at build time.
extern const std::uint8_t window_icon_rgba[];
extern const std::size_t window_icon_rgba_size;

const char* const content_security_policy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: https://asset.localhost blob: data:; font-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost https://github.com https://*.githubusercontent.com "
    "https://api.github.com; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";

namespace {

// The label "main" must match the window label that resolved_capability grants commands to. A
// window with any other label gets no commands from that capability.
shell::WindowConfig main_window() {
  shell::WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Tolvek Quarn";
  window.inner_size = {1120, 640};
  window.min_inner_size = shell::Size{960, 520};
  window.theme = shell::Theme::dark;
  window.background_color = shell::Rgba{13, 13, 16, 255};
  return window;
}

}  // namespace

shell::GeneratedContext build_generated_context(shell::AssetTable assets) {
  shell::GeneratedContext context;
  auto& config = context.config;
  config.product_name = "Tolvek Quarn";
  config.main_binary_name = "tolvek-quarn";
  config.version = std::string(build::version);
  config.identifier = std::string(app_identifier);
  config.windows.push_back(main_window());
  config.csp = content_security_policy;
  config.dev_url = "http://localhost:1420/";
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  config.updater.endpoints = {"https://github.com/tolvekstudio/tolvek-quarn/releases/latest/download/latest.json"};
  // The secret key stays with the release owner.
  config.updater.pubkey = std::string(build::updater_pubkey_base64);

  // Field by field: g++ 12 at -O3 falsely reports the aggregate's temporary strings as uninitialised.
  context.package.name = "Tolvek Quarn";
  // config.version takes the whole version string, while these fields take its parts. The two
  // agree only as far as the build constants do.
  context.package.version.major = build::version_major;
  context.package.version.minor = build::version_minor;
  context.package.version.patch = build::version_patch;
  context.package.version.pre = std::string(build::version_pre_release);
  context.package.authors = "Tolvek Studio";
  context.package.description = "Tolvek Quarn — desktop scratchpad and encrypted secrets vault (Windows Edition)";
  context.manifests = permission_manifests();
  context.capability = resolved_capability();
  context.default_window_icon = shell::Icon{32, 32, {window_icon_rgba, window_icon_rgba + window_icon_rgba_size}};
  // The asset table came in by value, so moving it here leaves the caller's argument empty.
  context.assets = std::move(assets);
  return context;
}

}  // namespace quarn::config
