#pragma once

#include <memory>
#include <string_view>

#include "shell/desktop_interface.h"
#include "shell/interface.h"

namespace quarn::window {

// Grabs "Alt+Space" with on_summon_shortcut as its handler; the error of a failed grab is answered.
Status register_summon_shortcut(shell::DesktopHost& host, const std::shared_ptr<shell::AppHandle>& app);

// Toggles the main window on the press; the release does nothing.
void on_summon_shortcut(shell::AppHandle& app, std::string_view shortcut, shell::ShortcutState state);

}  // namespace quarn::window
