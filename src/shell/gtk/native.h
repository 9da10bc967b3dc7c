#pragma once

// What start-up needs of the GTK shell beyond the interface (the menu bar, tray and shortcut go on the real
// windows): handed to the setup hook by the app. GTK types appear here only as opaque pointers, so including
// this header needs no GTK header.

#include <functional>
#include <optional>
#include <string_view>

#include "shell/context.h"
#include "shell/interface.h"

using GtkBox = struct _GtkBox;
using GtkWindow = struct _GtkWindow;

namespace quarn::shell::gtk {

struct NativeWindow {
  GtkWindow* window = nullptr;
  // The box above the window's webview where the menu bar goes.
  GtkBox* menu_slot = nullptr;
  // Carries out a standard edit item (cut, copy, paste, select all) on the window's page.
  std::function<void(StandardEditItem item)> edit;
};

class Native {
 public:
  Native() = default;
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  virtual ~Native() = default;

  // The native parts of the window with this label; none when there is no such window.
  virtual std::optional<NativeWindow> window(std::string_view label) = 0;
  // Hands a menu choice to the application-wide menu-event listener (on the event-loop thread).
  virtual void deliver_menu_event(std::string_view id) = 0;
  // The configured default window icon, if there is one.
  [[nodiscard]] virtual std::optional<Icon> default_window_icon() const = 0;
  // Runs a job on the event-loop thread: at once when called there, else queued.
  virtual void run_on_main_thread(std::function<void()> job) = 0;
};

}  // namespace quarn::shell::gtk
