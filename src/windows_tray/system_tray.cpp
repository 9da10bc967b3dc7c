#include "windows_tray/system_tray.h"

#include "base/logging.h"
#include "commands/app/quit.h"
#include "commands/window/main_window.h"

namespace quarn::windows_tray {

shell::TraySpec tray_spec(shell::Icon icon) {
  return shell::TraySpec{std::string(tray_id),
                         std::move(icon),
                         std::string(tray_tooltip),
                         {{"tray_show", "Show Tolvek Quarn"}, {"tray_hide", "Hide Window"}, {"tray_quit", "Exit"}},
                         std::string(tray_icon_name),
                         std::string(tray_title)};
}

Status setup_system_tray(shell::DesktopHost& host, const std::shared_ptr<shell::AppHandle>& app,
                         std::shared_ptr<const quarn::app::AppState> state) {
  auto icon = host.default_window_icon();
  if (!icon) {
    log::warn(log::windows_tray, "no window icon available for system tray");
    return {};
  }
  std::weak_ptr<shell::AppHandle> handle = app;
  shell::TrayHandlers handlers{
      [handle, state = std::move(state)](std::string_view id) {
        if (auto held = handle.lock()) on_tray_menu_event(*held, *state, id);
      },
      [handle](const shell::TrayIconEvent& event) {
        if (auto held = handle.lock()) on_tray_icon_event(*held, event);
      },
  };
  return host.create_tray(tray_spec(std::move(*icon)), std::move(handlers));
}

void on_tray_menu_event(shell::AppHandle& app, const quarn::app::AppState& state, std::string_view id) {
  if (id == "tray_show") {
    commands::window::show_main_window(app);
  } else if (id == "tray_hide") {
    commands::window::hide_main_window(app);
  } else if (id == "tray_quit") {
    commands::app::request_app_quit(app, state);
  }
}

void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayIconEventKind::click && event.button == shell::MouseButton::left &&
      event.button_state == shell::MouseButtonState::up) {
    commands::window::show_main_window(app);
  }
}

}  // namespace quarn::windows_tray
