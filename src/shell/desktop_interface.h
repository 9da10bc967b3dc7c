#pragma once

// What the application asks of the desktop beyond windows and events: a menu bar, a tray icon and a global
// shortcut, each described as plain data. The shell implements it on GTK, D-Bus and X11; unit tests
// implement it with a double. Nothing here may pull in a GTK header.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace quarn::shell {

// A plain menu entry. The accelerator uses "Modifier+Key" texts such as "Ctrl+Shift+N", and the menu shows it
// as written; empty means none. An accelerator the page decides is the page's while the page has the keyboard:
// a press the page declines (in a text field, say) goes no further, and only without the page's focus does
// the accelerator choose the entry.
struct MenuItemSpec {
  std::string id;
  std::string label;
  std::string accelerator;
  bool page_decides = false;
};

struct CheckMenuItemSpec {
  std::string id;
  std::string label;
  std::string accelerator;
  bool checked = false;
  bool page_decides = false;
};

// The menu facility's own edit entries: its labels and shortcuts, acting on the focused page.
enum class StandardEditItem { cut, copy, paste, select_all };

struct MenuSeparatorSpec {};

using MenuEntrySpec = std::variant<MenuItemSpec, CheckMenuItemSpec, StandardEditItem, MenuSeparatorSpec>;

struct SubmenuSpec {
  std::string title;
  std::vector<MenuEntrySpec> entries;
};

struct MenuSpec {
  std::vector<SubmenuSpec> submenus;
};

// Straight (not premultiplied) RGBA pixels, row by row.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TrayMenuItemSpec {
  std::string id;
  std::string label;
};

struct TraySpec {
  std::string id;
  Icon icon;
  std::string tooltip;
  std::vector<TrayMenuItemSpec> menu;
  // The installed icon's name in the icon theme; hosts that find it there prefer it to the pixmap.
  std::string icon_name;
  // The name hosts list the item under (the tooltip is only shown on hovering).
  std::string title;
};

enum class MouseButton { left, right, middle };
enum class MouseButtonState { up, down };
enum class TrayIconEventKind { click, double_click, enter, move, leave };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::click;
  MouseButton button = MouseButton::left;
  MouseButtonState button_state = MouseButtonState::up;
};

struct TrayHandlers {
  std::function<void(std::string_view id)> on_menu;
  std::function<void(const TrayIconEvent& event)> on_icon;
};

// The menu bar's colours: light, dark, or as the desktop prefers (the way a page's prefers-color-scheme
// follows it).
enum class MenuTheme { light, dark, system };

enum class ShortcutState { pressed, released };

using ShortcutHandler = std::function<void(std::string_view shortcut, ShortcutState state)>;

class DesktopHost {
 public:
  DesktopHost() = default;
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;
  virtual ~DesktopHost() = default;

  // Builds the bar and puts it on the main window, replacing an earlier one. Choices of plain and check
  // items reach the application-wide menu listener with their id. On failure nothing is installed.
  virtual Status install_menu(const MenuSpec& spec) = 0;
  // The bar's colours, kept for a bar installed later too.
  virtual void set_menu_theme(MenuTheme theme) = 0;
  // The configuration's default window icon, if it has one.
  [[nodiscard]] virtual std::optional<Icon> default_window_icon() const = 0;
  // Creates the tray icon and keeps it until the process ends.
  virtual Status create_tray(const TraySpec& spec, TrayHandlers handlers) = 0;
  // Grabs the shortcut system-wide and keeps it until the process ends.
  virtual Status register_shortcut(std::string_view accelerator, ShortcutHandler handler) = 0;
};

}  // namespace quarn::shell
