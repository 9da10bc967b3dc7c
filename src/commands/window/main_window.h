#pragma once

#include <memory>
#include <string_view>

#include "app/app_state.h"
#include "shell/interface.h"

namespace quarn::commands::window {

inline constexpr std::string_view main_window_label = "main";

// Each finds "main" afresh and does nothing without it; failed window requests are dropped.
void show_main_window(shell::AppHandle& app);
void hide_main_window(shell::AppHandle& app);
// Decides by visibility alone; a failed question shows the window.
void toggle_main_window(shell::AppHandle& app);
void minimize_main_window(shell::AppHandle& app);

// A close request hides the window instead, until the application is quitting.
void on_main_window_event(shell::Window& window, const quarn::app::AppState& state, const shell::WindowEvent& event);

// Attaches on_main_window_event to "main", if it exists. The handler holds its own (weak) handle of the
// window, so the window and its handler do not keep each other alive.
void attach_main_window_handler(shell::AppHandle& app, std::shared_ptr<const quarn::app::AppState> state);

}  // namespace quarn::commands::window
