#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "shell/desktop_interface.h"
#include "shell/interface.h"

namespace quarn::window {

enum class MenuEntryKind { item, check_item, cut, copy, paste, select_all, separator };

// What choosing an entry does.
enum class MenuChoice { none, emit, minimize, hide, show, quit, contact_support };

// One entry of the menu bar, in menu order. Ids, labels and accelerators are empty where the kind has none.
struct AppMenuEntry {
  std::string_view menu;
  MenuEntryKind kind;
  std::string_view id;
  std::string_view label;
  std::string_view accelerator;
  MenuChoice choice;
  std::string_view event;  // for MenuChoice::emit
  // The page gives this key its own meaning (its page-wide keys): the page decides about it, even where it
  // declines it.
  bool page_key = false;
};

std::span<const AppMenuEntry> app_menu_entries();

// The bar as the shell builds it: File, Edit, View, Window, Help.
shell::MenuSpec app_menu_spec();

// "mailto:" + the support address + the fixed subject.
std::string support_mail_link();

Status install_app_menu(shell::DesktopHost& host);

// The application-wide listener: every menu choice's id, on the event-loop thread.
void menu_event_listener(shell::AppHandle& app, const quarn::app::AppState& state, const std::string& id);

// Acts on the bar's own ids, compared byte for byte; every other id does nothing.
void handle_menu_event(shell::AppHandle& app, const quarn::app::AppState& state, std::string_view id);

// Sends the event (a failure is dropped), then shows the main window.
void emit_menu_event(shell::AppHandle& app, std::string_view event);

}  // namespace quarn::window
