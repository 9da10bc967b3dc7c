#include "generated_context.h"

#include <cstdint>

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

constexpr const char* version_text = "1.0.0-alpha.1";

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
  config.version = version_text;
  config.identifier = "com.tolvekstudio.tolvek-quarn";
  config.windows.push_back(main_window());
  config.csp = content_security_policy;
  config.dev_url = "http://localhost:1420/";
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  config.updater.endpoints = {"https://github.com/tolvekstudio/tolvek-quarn/releases/latest/download/latest.json"};
  // Base64 of minisign.pub; the secret key stays with the release owner.
  config.updater.pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzU3MkZGMTE2NzJBODU2RApSV1J0aFNwbkVmOXlOWEZiM080RXdlblFCckNkQXB6eXJIZDZBN1FDVitJNXplVEx2Q3BSUVl6Sgo=";

  // Field by field: g++ 12 at -O3 falsely reports the aggregate's temporary strings as uninitialised.
  context.package.name = "Tolvek Quarn";
  context.package.version.major = 1;
  context.package.version.minor = 0;
  context.package.version.patch = 0;
  context.package.version.pre = "alpha.1";
  context.package.authors = "Tolvek Studio";
  context.package.description = "Tolvek Quarn — desktop scratchpad and encrypted secrets vault (Windows Edition)";
  context.manifests = permission_manifests();
  context.capability = resolved_capability();
  context.default_window_icon = shell::Icon{32, 32, {window_icon_rgba, window_icon_rgba + window_icon_rgba_size}};
  context.assets = std::move(assets);
  return context;
}

}  // namespace quarn::config
