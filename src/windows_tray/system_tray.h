#pragma once

#include <memory>
#include <string_view>

#include "app/app_state.h"
#include "config/build_info.h"
#include "shell/desktop_interface.h"
#include "shell/interface.h"

namespace quarn::windows_tray {

inline constexpr std::string_view tray_id = "tolvek-quarn-tray";
inline constexpr std::string_view tray_tooltip = "Tolvek Quarn";
inline constexpr std::string_view tray_title = "Tolvek Quarn";
// The icon the install puts into the hicolor theme, named like the desktop entry.
inline constexpr std::string_view tray_icon_name = config::build::app_identifier;

// The tray's description with the given icon: id, tooltip, title and the three-item menu.
shell::TraySpec tray_spec(shell::Icon icon);

// Creates the tray icon with the default window icon; without one, a warning and no tray.
Status setup_system_tray(shell::DesktopHost& host, const std::shared_ptr<shell::AppHandle>& app,
                         std::shared_ptr<const quarn::app::AppState> state);

// Acts on the three tray ids only.
void on_tray_menu_event(shell::AppHandle& app, const quarn::app::AppState& state, std::string_view id);

// Only a left click, reported at the release, shows the window.
void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event);

}  // namespace quarn::windows_tray
