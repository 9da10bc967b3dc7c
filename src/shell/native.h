#pragma once

// What the desktop pieces (menu bar, tray, shortcut) need of the shell beyond the interface. GTK types appear
// here only as opaque pointers, so including this header needs no GTK header.

#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "shell/context.h"
#include "shell/interface.h"

using GtkBox = struct _GtkBox;
using GtkWindow = struct _GtkWindow;

namespace quarn::shell {

// The native window behind a shell window, or null.
GtkWindow* native_window(Window& window);

// The box above the window's webview where the menu bar goes, or null.
GtkBox* menu_slot(Window& window);

// Carries out a standard edit item (cut, copy, paste, select all) on the window's page.
void run_edit_command(Window& window, StandardEditItem item);

// Hands a menu choice to the application-wide menu-event listener (on the event-loop thread).
void deliver_menu_event(AppHandle& app, std::string_view id);

// The configured default window icon, if there is one.
std::optional<Icon> default_window_icon(AppHandle& app);

// Runs a job on the event-loop thread: at once when called there, else queued.
void run_on_main_thread(AppHandle& app, std::function<void()> job);

}  // namespace quarn::shell
