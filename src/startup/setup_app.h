#pragma once

#include <memory>

#include "app/app_state.h"
#include "shell/desktop_interface.h"
#include "shell/interface.h"

namespace quarn::startup {

// The setup hook, once the main window exists: menu (following the page's stored theme), summon shortcut,
// tray, then the close handler on "main". Each failure is one warning and the next step runs all the same; never fails.
Status setup_app(const std::shared_ptr<shell::AppHandle>& app, const std::shared_ptr<quarn::app::AppState>& state,
                 shell::DesktopHost& host);

}  // namespace quarn::startup
