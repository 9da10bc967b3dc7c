#pragma once

#include "shell/desktop_interface.h"
#include "shell/interface.h"

namespace quarn::window {

// The page's stored theme: its settings store and key.
inline constexpr const char* settings_store = "settings.json";
inline constexpr const char* theme_setting = "tolvek-theme";

// The bar's colours for a stored theme value; what the page does not read as a theme leaves it at its
// default, dark.
shell::MenuTheme menu_theme_for(const shell::Json& stored);

// The menu bar takes the page's theme: the stored one now, so that the first frame is right, and each one the
// page stores later. The host must outlive the app's store.
Status follow_page_theme(shell::AppHandle& app, shell::DesktopHost& host);

}  // namespace quarn::window
