#include "window/app_menu.h"

#include <algorithm>

#include "commands/app/app_info.h"
#include "commands/app/quit.h"
#include "commands/window/main_window.h"
#include "config/build_info.h"

namespace quarn::window {
namespace {

using K = MenuEntryKind;
using C = MenuChoice;

constexpr std::string_view support_address = config::build::support_address;
constexpr std::string_view support_subject = "?subject=Tolvek%20Quarn%20Windows%20Support";

constexpr AppMenuEntry entries[] = {
    {"File", K::item, "new_draft", "New Scratchpad Draft", "Ctrl+N", C::emit, "menu-new-draft", true},
    {"File", K::item, "new_saved_note", "New Saved Note", "Ctrl+Shift+N", C::emit, "menu-new-saved-note"},
    {"File", K::item, "save_note", "Save", "Ctrl+S", C::emit, "menu-save", true},
    {"File", K::item, "save_permanent", "Save as Permanent Note", "Ctrl+Shift+S", C::emit, "menu-save-permanent"},
    {"File", K::separator, "", "", "", C::none, ""},
    {"File", K::item, "delete_note", "Delete Current Note", "", C::emit, "menu-delete-note"},
    {"File", K::item, "archive_stale", "Archive Stale Scratchpad Notes", "", C::emit, "menu-archive-stale"},
    {"File", K::separator, "", "", "", C::none, ""},
    {"File", K::item, "file_close", "Close", "Ctrl+W", C::emit, "window-close-requested"},
    {"File", K::item, "file_quit", "Exit Tolvek Quarn", "Alt+F4", C::quit, ""},
    {"Edit", K::cut, "", "", "", C::none, ""},
    {"Edit", K::copy, "", "", "", C::none, ""},
    {"Edit", K::paste, "", "", "", C::none, ""},
    {"Edit", K::separator, "", "", "", C::none, ""},
    {"Edit", K::select_all, "", "", "", C::none, ""},
    {"View", K::item, "view_edit", "Edit Mode", "", C::emit, "menu-view-edit"},
    {"View", K::item, "view_split", "Split Mode", "", C::emit, "menu-view-split"},
    {"View", K::item, "view_preview", "Preview Mode", "", C::emit, "menu-view-preview"},
    {"View", K::separator, "", "", "", C::none, ""},
    {"View", K::item, "command_palette", "Command Palette", "Ctrl+P", C::emit, "menu-command-palette", true},
    {"View", K::item, "clipboard_history", "Clipboard History", "Ctrl+Shift+V", C::emit, "menu-clipboard-history",
     true},
    {"View", K::separator, "", "", "", C::none, ""},
    {"View", K::check_item, "toggle_line_numbers", "Show Line Numbers", "", C::emit, "menu-toggle-line-numbers"},
    {"View", K::separator, "", "", "", C::none, ""},
    {"View", K::item, "theme_light", "Light Theme", "", C::emit, "menu-theme-light"},
    {"View", K::item, "theme_dark", "Dark Theme", "", C::emit, "menu-theme-dark"},
    {"View", K::item, "theme_system", "System Theme", "", C::emit, "menu-theme-system"},
    {"Window", K::item, "window_minimize", "Minimize", "", C::minimize, ""},
    // The same text as the summon shortcut.
    {"Window", K::item, "window_hide", "Hide Window", commands::app::summon_shortcut_label, C::hide, ""},
    {"Window", K::item, "window_show", "Show Window", "", C::show, ""},
    {"Window", K::separator, "", "", "", C::none, ""},
    {"Window", K::item, "window_close", "Close Window", "", C::emit, "window-close-requested"},
    {"Help", K::item, "help_guide", "Tolvek Quarn Help", "F1", C::emit, "menu-help", true},
    {"Help", K::item, "contact_support", "Contact Support\u2026", "", C::contact_support, ""},
    {"Help", K::separator, "", "", "", C::none, ""},
    {"Help", K::item, "about", "About Tolvek Quarn", "", C::emit, "menu-about"},
    {"Help", K::item, "check_updates", "Check for Updates\u2026", "", C::emit, "menu-check-updates"},
};

shell::MenuEntrySpec to_spec(const AppMenuEntry& entry) {
  switch (entry.kind) {
    case K::item:
      return shell::MenuItemSpec{std::string(entry.id), std::string(entry.label), std::string(entry.accelerator),
                                 entry.page_key};
    case K::check_item:
      return shell::CheckMenuItemSpec{std::string(entry.id), std::string(entry.label), std::string(entry.accelerator),
                                      false, entry.page_key};
    case K::cut: return shell::StandardEditItem::cut;
    case K::copy: return shell::StandardEditItem::copy;
    case K::paste: return shell::StandardEditItem::paste;
    case K::select_all: return shell::StandardEditItem::select_all;
    case K::separator: break;
  }
  return shell::MenuSeparatorSpec{};
}

}  // namespace

std::span<const AppMenuEntry> app_menu_entries() { return entries; }

shell::MenuSpec app_menu_spec() {
  shell::MenuSpec spec;
  for (const auto& entry : entries) {
    if (spec.submenus.empty() || spec.submenus.back().title != entry.menu) {
      spec.submenus.push_back({std::string(entry.menu), {}});
    }
    spec.submenus.back().entries.push_back(to_spec(entry));
  }
  return spec;
}

std::string support_mail_link() { return "mailto:" + std::string(support_address) + std::string(support_subject); }

Status install_app_menu(shell::DesktopHost& host) { return host.install_menu(app_menu_spec()); }

void menu_event_listener(shell::AppHandle& app, const quarn::app::AppState& state, const std::string& id) {
  handle_menu_event(app, state, id);
}

void handle_menu_event(shell::AppHandle& app, const quarn::app::AppState& state, std::string_view id) {
  if (id.empty()) return;  // the edit items and separators carry no id
  auto entry = std::ranges::find(entries, id, &AppMenuEntry::id);
  if (entry == std::end(entries)) return;
  switch (entry->choice) {
    case C::emit: emit_menu_event(app, entry->event); break;
    case C::minimize: commands::window::minimize_main_window(app); break;
    case C::hide: commands::window::hide_main_window(app); break;
    case C::show: commands::window::show_main_window(app); break;
    case C::quit: commands::app::request_app_quit(app, state); break;
    case C::contact_support:
      (void)app.open_url(support_mail_link());
      commands::window::show_main_window(app);
      break;
    case C::none: break;
  }
}

void emit_menu_event(shell::AppHandle& app, std::string_view event) {
  (void)app.emit(event, nullptr);
  commands::window::show_main_window(app);
}

}  // namespace quarn::window
