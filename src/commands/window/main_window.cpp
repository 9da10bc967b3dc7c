/*
 * Shows, hides, toggles and minimizes the window labelled "main", looking it up on every call. Its
 * close requests become hides until the app is quitting.
 */
#include "commands/window/main_window.h"

namespace quarn::commands::window {

void show_main_window(shell::AppHandle& app) {
  auto window = app.get_webview_window(main_window_label);
  if (!window) return;
  // Each step goes ahead even when the one before failed.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void hide_main_window(shell::AppHandle& app) {
  if (auto window = app.get_webview_window(main_window_label)) (void)window->hide();
}

void toggle_main_window(shell::AppHandle& app) {
  auto window = app.get_webview_window(main_window_label);
  if (!window) return;
  auto visible = window->is_visible();
  if (visible && *visible) {
    hide_main_window(app);
  } else {
    show_main_window(app);
  }
}

void minimize_main_window(shell::AppHandle& app) {
  if (auto window = app.get_webview_window(main_window_label)) (void)window->minimize();
}

void on_main_window_event(shell::Window& window, const quarn::app::AppState& state, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::close_requested) return;
  // Once quitting, the close is left to go ahead.
  if (state.quitting.load()) return;
  // Without a prevent_close hook the close cannot be held back, but the window is still hidden.
  if (event.prevent_close) event.prevent_close();
  (void)window.hide();
}

void attach_main_window_handler(shell::AppHandle& app, std::shared_ptr<const quarn::app::AppState> state) {
  auto window = app.get_webview_window(main_window_label);
  if (!window) return;
  // The handler owns its state pointer, so the state outlives the caller's pointer; the window is
  // locked afresh for each event.
  std::weak_ptr<shell::Window> handle = window;
  window->on_window_event([handle, state = std::move(state)](const shell::WindowEvent& event) {
    if (auto held = handle.lock()) on_main_window_event(*held, *state, event);
  });
}

}  // namespace quarn::commands::window
