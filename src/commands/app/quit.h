#pragma once

#include <string_view>

#include "app/app_state.h"
#include "shell/interface.h"

namespace quarn::commands::app {

inline constexpr std::string_view app_quit_requested_event = "app-quit-requested";

// Asks the page to save and confirm; nothing while quitting. A failed emission is dropped. The shell bounds the
// wait for the page's answer (see on_run_event).
void request_app_quit(shell::AppHandle& app, const quarn::app::AppState& state);

// Holds back the run loop's exit requests and turns them into quit requests, until quitting. An exit request
// that cannot be held back (the page did not answer in time, or there is none to answer) is confirmed here.
void on_run_event(shell::AppHandle& app, quarn::app::AppState& state, const shell::RunEvent& event);

// The one way out: marks quitting (once), locks the vault, then asks the run loop to exit with code 0.
void confirm_quit(shell::AppHandle& app, quarn::app::AppState& state);

}  // namespace quarn::commands::app
