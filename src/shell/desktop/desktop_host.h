#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "shell/desktop/global_shortcut.h"
#include "shell/desktop/menu_bar.h"
#include "shell/desktop/status_notifier_tray.h"
#include "shell/desktop_interface.h"

namespace quarn::shell::desktop {

// What the shell hands over: the main window with the box the bar goes into (above the web view), the
// configuration's icon, and where menu choices and the standard edit items go.
struct DesktopHostParts {
  GtkWindow* window = nullptr;
  GtkBox* menu_slot = nullptr;
  std::optional<Icon> icon;
  std::function<void(std::string_view id)> on_menu_choice;
  std::function<void(StandardEditItem item)> on_edit;
};

// The desktop host on GTK, the session bus and X11. Keeps the bar, the tray and the shortcut until it goes.
// Use it on the GTK main thread.
class GtkDesktopHost final : public DesktopHost {
 public:
  explicit GtkDesktopHost(DesktopHostParts parts) : parts_(std::move(parts)) {}
  ~GtkDesktopHost() override;

  Status install_menu(const MenuSpec& spec) override;
  void set_menu_theme(MenuTheme theme) override;
  [[nodiscard]] std::optional<Icon> default_window_icon() const override { return parts_.icon; }
  Status create_tray(const TraySpec& spec, TrayHandlers handlers) override;
  Status register_shortcut(std::string_view accelerator, ShortcutHandler handler) override;

 private:
  void apply_menu_theme();
  static void on_desktop_theme(GObject*, GParamSpec*, gpointer self);

  DesktopHostParts parts_;
  std::unique_ptr<MenuBar> menu_bar_;
  // None yet: the bar keeps the desktop theme's look.
  std::optional<MenuTheme> menu_theme_;
  // Watching the desktop's preference while the bar follows it.
  std::vector<gulong> theme_watches_;
  std::vector<std::unique_ptr<StatusNotifierTray>> trays_;
  std::vector<std::unique_ptr<GlobalShortcut>> shortcuts_;
};

// Whether the desktop asks for dark colours: the dark variant preferred, a dark theme by name, or GTK_THEME's
// ":dark".
bool desktop_prefers_dark();

// The pixels of a GdkPixbuf (RGB or RGBA, any row stride) as straight RGBA.
Icon icon_from_pixbuf(GdkPixbuf* pixbuf);

}  // namespace quarn::shell::desktop
