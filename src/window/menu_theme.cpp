#include "window/menu_theme.h"

namespace quarn::window {

shell::MenuTheme menu_theme_for(const shell::Json& stored) {
  if (stored == "light") return shell::MenuTheme::light;
  if (stored == "system") return shell::MenuTheme::system;
  return shell::MenuTheme::dark;
}

Status follow_page_theme(shell::AppHandle& app, shell::DesktopHost& host) {
  return app.observe_store_value(settings_store, theme_setting,
                                 [&host](const shell::Json& stored) { host.set_menu_theme(menu_theme_for(stored)); });
}

}  // namespace quarn::window
