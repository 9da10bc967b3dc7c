#include "commands/app/quit.h"

#include "base/logging.h"

namespace quarn::commands::app {

void request_app_quit(shell::AppHandle& app, const quarn::app::AppState& state) {
  if (state.quitting.load()) return;
  (void)app.emit(app_quit_requested_event, nullptr);
  app.bound_quit(app_quit_requested_event);
}

void on_run_event(shell::AppHandle& app, quarn::app::AppState& state, const shell::RunEvent& event) {
  if (event.kind != shell::RunEventKind::exit_requested) return;
  if (state.quitting.load()) return;
  if (!event.prevent_exit) {
    // No page of ours answered the quit request: a page that is gone, hung or elsewhere must not keep the
    // app, and the vault, open.
    log::warn(log::commands_app, "quitting without the page's confirmation");
    confirm_quit(app, state);
    return;
  }
  // The shell refuses to hold back a restart; the page is told all the same.
  event.prevent_exit();
  request_app_quit(app, state);
}

void confirm_quit(shell::AppHandle& app, quarn::app::AppState& state) {
  if (state.quitting.exchange(true)) {
    log::debug(log::commands_app, "confirm_quit ignored \u2014 already quitting");
    return;
  }
  state.vault.lock();
  log::info(log::commands_app, "application exit confirmed");
  app.exit(0);
}

}  // namespace quarn::commands::app
