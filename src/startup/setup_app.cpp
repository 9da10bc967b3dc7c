/*
 * Runs the desktop setup steps in a fixed order: app menu, menu theme, global summon shortcut and
 * system tray, then the main window handler. A failed step is logged as a warning and the next one
 * still runs, so the function always returns success.
 */
#include "startup/setup_app.h"

#include <fmt/format.h>

#include "base/logging.h"
#include "commands/window/main_window.h"
#include "window/app_menu.h"
#include "window/menu_theme.h"
#include "window/summon_shortcut.h"
#include "windows_tray/system_tray.h"

namespace quarn::startup {

Status setup_app(const std::shared_ptr<shell::AppHandle>& app, const std::shared_ptr<quarn::app::AppState>& state,
                 shell::DesktopHost& host) {
  if (auto menu = window::install_app_menu(host); !menu) {
    log::warn(log::root, fmt::format("failed to install app menu: {}", menu.error()));
  }
  if (auto theme = window::follow_page_theme(*app, host); !theme) {
    log::warn(log::root, fmt::format("the menu bar cannot follow the page's theme: {}", theme.error()));
  }
  if (auto shortcut = window::register_summon_shortcut(host, app); !shortcut) {
    // Only the shortcut failure is also recorded, as a flag in the shared state that other holders
    // of `state` can read.
    state->summon_shortcut_unavailable.store(true);
    log::warn(log::root, fmt::format("failed to register global shortcut: {}", shortcut.error()));
  }
  if (auto tray = windows_tray::setup_system_tray(host, app, state); !tray) {
    log::warn(log::root, fmt::format("failed to install system tray: {}", tray.error()));
  }
  // Attached whatever happened above, after every step that can fail.
  commands::window::attach_main_window_handler(*app, state);
  return {};
}

}  // namespace quarn::startup
