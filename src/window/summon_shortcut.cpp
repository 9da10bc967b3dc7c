#include "window/summon_shortcut.h"

#include <fmt/format.h>

#include "base/logging.h"
#include "commands/app/app_info.h"
#include "commands/window/main_window.h"

namespace quarn::window {

Status register_summon_shortcut(shell::DesktopHost& host, const std::shared_ptr<shell::AppHandle>& app) {
  std::weak_ptr<shell::AppHandle> handle = app;
  auto registered = host.register_shortcut(commands::app::summon_shortcut_label,
                                           [handle](std::string_view shortcut, shell::ShortcutState state) {
                                             if (auto held = handle.lock()) on_summon_shortcut(*held, shortcut, state);
                                           });
  if (!registered) return registered;
  log::info(log::window, fmt::format("registered global shortcut {}", commands::app::summon_shortcut_label));
  return {};
}

void on_summon_shortcut(shell::AppHandle& app, std::string_view, shell::ShortcutState state) {
  if (state == shell::ShortcutState::pressed) commands::window::toggle_main_window(app);
}

}  // namespace quarn::window
