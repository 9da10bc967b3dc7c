#pragma once

// What the desktop pieces (menu bar, tray, shortcut) need of the shell beyond the interface. GTK types appear
// here only as opaque pointers, so including this header needs no GTK header.

#include <functional>
#include <string_view>

#include "lib/result.h"
#include "shell/context.h"
#include "shell/interface.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace quarn::shell {

// Places the menu bar above the webview of every window (replacing an earlier one) and attaches its
// accelerators. The shell takes a reference to both; call on the event-loop thread.
Status set_app_menu_bar(AppHandle& app, GtkWidget* menu_bar, GtkAccelGroup* accelerators);

// Hands a menu choice to the application-wide menu-event listener (on the event-loop thread).
void deliver_menu_event(AppHandle& app, std::string_view id);

// The configured default window icon, or null.
const Icon* default_window_icon(AppHandle& app);

// The native window behind a shell window, or null.
GtkWindow* native_window(Window& window);

// Runs a job on the event-loop thread: at once when called there, else queued.
void run_on_main_thread(AppHandle& app, std::function<void()> job);

}  // namespace quarn::shell
