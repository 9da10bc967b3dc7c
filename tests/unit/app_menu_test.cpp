#include <gtest/gtest.h>

#include <variant>

#include "support/command_fixture.h"
#include "support/desktop_fakes.h"
#include "window/app_menu.h"

namespace quarn {
namespace {

using testing::FakeAppHandle;
using testing::FakeDesktopHost;
using testing::FakeWindow;
using Calls = std::vector<std::string>;

const Calls& shown = testing::show_requests;

// The bar as the user sees it, and what each choice does: the event sent (if any) and the window requests.
struct Row {
  std::string menu, kind, id, label, accelerator, event;
  Calls window;
};

const std::vector<Row> bar = {
    {"File", "item", "new_draft", "New Scratchpad Draft", "Ctrl+N", "menu-new-draft", shown},
    {"File", "item", "new_saved_note", "New Saved Note", "Ctrl+Shift+N", "menu-new-saved-note", shown},
    {"File", "item", "save_note", "Save", "Ctrl+S", "menu-save", shown},
    {"File", "item", "save_permanent", "Save as Permanent Note", "Ctrl+Shift+S", "menu-save-permanent", shown},
    {"File", "separator", "", "", "", "", {}},
    {"File", "item", "delete_note", "Delete Current Note", "", "menu-delete-note", shown},
    {"File", "item", "archive_stale", "Archive Stale Scratchpad Notes", "", "menu-archive-stale", shown},
    {"File", "separator", "", "", "", "", {}},
    {"File", "item", "file_close", "Close", "Ctrl+W", "window-close-requested", shown},
    {"File", "item", "file_quit", "Exit Tolvek Quarn", "Alt+F4", "app-quit-requested", {}},
    {"Edit", "cut", "", "", "", "", {}},
    {"Edit", "copy", "", "", "", "", {}},
    {"Edit", "paste", "", "", "", "", {}},
    {"Edit", "separator", "", "", "", "", {}},
    {"Edit", "select_all", "", "", "", "", {}},
    {"View", "item", "view_edit", "Edit Mode", "", "menu-view-edit", shown},
    {"View", "item", "view_split", "Split Mode", "", "menu-view-split", shown},
    {"View", "item", "view_preview", "Preview Mode", "", "menu-view-preview", shown},
    {"View", "separator", "", "", "", "", {}},
    {"View", "item", "command_palette", "Command Palette", "Ctrl+P", "menu-command-palette", shown},
    {"View", "item", "clipboard_history", "Clipboard History", "Ctrl+Shift+V", "menu-clipboard-history", shown},
    {"View", "separator", "", "", "", "", {}},
    {"View", "check", "toggle_line_numbers", "Show Line Numbers", "", "menu-toggle-line-numbers", shown},
    {"View", "separator", "", "", "", "", {}},
    {"View", "item", "theme_light", "Light Theme", "", "menu-theme-light", shown},
    {"View", "item", "theme_dark", "Dark Theme", "", "menu-theme-dark", shown},
    {"View", "item", "theme_system", "System Theme", "", "menu-theme-system", shown},
    {"Window", "item", "window_minimize", "Minimize", "", "", {"minimize"}},
    {"Window", "item", "window_hide", "Hide Window", "Alt+Space", "", {"hide"}},
    {"Window", "item", "window_show", "Show Window", "", "", shown},
    {"Window", "separator", "", "", "", "", {}},
    {"Window", "item", "window_close", "Close Window", "", "window-close-requested", shown},
    {"Help", "item", "help_guide", "Tolvek Quarn Help", "F1", "menu-help", shown},
    {"Help", "item", "contact_support", "Contact Support\u2026", "", "", shown},
    {"Help", "separator", "", "", "", "", {}},
    {"Help", "item", "about", "About Tolvek Quarn", "", "menu-about", shown},
    {"Help", "item", "check_updates", "Check for Updates\u2026", "", "menu-check-updates", shown},
};

Row describe(const std::string& menu, const shell::MenuEntrySpec& entry) {
  struct Visitor {
    const std::string& menu;
    Row operator()(const shell::MenuItemSpec& item) const { return {menu, "item", item.id, item.label, item.accelerator, "", {}}; }
    Row operator()(const shell::CheckMenuItemSpec& item) const {
      return {menu, item.checked ? "checked" : "check", item.id, item.label, item.accelerator, "", {}};
    }
    Row operator()(shell::StandardEditItem item) const {
      const char* kinds[] = {"cut", "copy", "paste", "select_all"};
      return {menu, kinds[static_cast<int>(item)], "", "", "", "", {}};
    }
    Row operator()(const shell::MenuSeparatorSpec&) const { return {menu, "separator", "", "", "", "", {}}; }
  };
  return std::visit(Visitor{menu}, entry);
}

class AppMenu : public testing::CommandFixture {
 protected:
  AppMenu() : window_(app_->add_window("main")) {}
  void choose(std::string id) { window::menu_event_listener(*app_, state(), std::move(id)); }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : app_->events()) {
      EXPECT_EQ(payload, "null");
      names.push_back(name);
    }
    return names;
  }
  std::shared_ptr<FakeWindow> window_;
};

TEST_F(AppMenu, TheBarHoldsEveryEntryInOrder) {
  FakeDesktopHost host;
  ASSERT_TRUE(window::install_app_menu(host));
  ASSERT_TRUE(host.menu);
  std::vector<std::string> titles;
  std::vector<Row> seen;
  for (const auto& submenu : host.menu->submenus) {
    titles.push_back(submenu.title);
    for (const auto& entry : submenu.entries) seen.push_back(describe(submenu.title, entry));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));
  ASSERT_EQ(seen.size(), bar.size());
  for (std::size_t i = 0; i < bar.size(); ++i) {
    EXPECT_EQ(std::tie(seen[i].menu, seen[i].kind, seen[i].id, seen[i].label, seen[i].accelerator),
              std::tie(bar[i].menu, bar[i].kind, bar[i].id, bar[i].label, bar[i].accelerator))
        << "entry " << i;
  }
}

TEST_F(AppMenu, EveryIdHasExactlyItsEffect) {
  for (const auto& row : bar) {
    if (row.id.empty()) continue;
    app_ = std::make_shared<FakeAppHandle>();
    env_.app = app_;
    window_ = app_->add_window("main");
    choose(row.id);
    std::vector<std::string> expected_events;
    if (!row.event.empty()) expected_events.push_back(row.event);
    EXPECT_EQ(event_names(), expected_events) << row.id;
    EXPECT_EQ(window_->calls(), row.window) << row.id;
    EXPECT_TRUE(app_->exits().empty()) << row.id;
    if (row.id == "contact_support") {
      EXPECT_EQ(app_->opened(),
                (std::vector<std::string>{"mailto:support@tolvekstudio.com?subject=Tolvek%20Quarn%20Windows%20Support"}));
    } else {
      EXPECT_TRUE(app_->opened().empty()) << row.id;
    }
  }
}

TEST_F(AppMenu, IdsThatAreNotTheBarsOwnDoNothing) {
  for (std::string id : {"New_draft", "NEW_DRAFT", "new_draftx", "new_draf", "new_draft ", " about", "",
                         "tray_show", "tray_hide", "tray_quit", "menu-new-draft", "cut", "separator"}) {
    choose(id);
  }
  choose(std::string("about\0", 6));
  EXPECT_TRUE(app_->events().empty());
  EXPECT_TRUE(window_->calls().empty());
  EXPECT_TRUE(app_->opened().empty());
}

TEST_F(AppMenu, ExitSendsOneQuitRequestUntilQuitting) {
  choose("file_quit");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"app-quit-requested"}));
  state().quitting = true;
  choose("file_quit");
  EXPECT_EQ(event_names().size(), 1u);
  EXPECT_TRUE(window_->calls().empty());
}

TEST_F(AppMenu, FailuresOfTheEventOrTheOpenerStillShowTheWindow) {
  app_->fail_emits = true;
  choose("new_draft");
  EXPECT_EQ(window_->calls(), shown);

  testing::ScriptedApp scripted;
  scripted.fail_open = true;
  window::handle_menu_event(scripted, state(), "contact_support");
  EXPECT_EQ(scripted.window->calls, shown);
  EXPECT_EQ(scripted.inner.opened().size(), 1u);
}

TEST_F(AppMenu, WithoutAMainWindowEventsStillGoOut) {
  FakeAppHandle lonely;
  window::handle_menu_event(lonely, state(), "about");
  window::handle_menu_event(lonely, state(), "window_show");
  window::handle_menu_event(lonely, state(), "contact_support");
  EXPECT_EQ(lonely.events().size(), 1u);
  EXPECT_EQ(lonely.opened().size(), 1u);
}

TEST_F(AppMenu, TheHostsErrorIsTheInstallError) {
  FakeDesktopHost host;
  host.menu_error = "no main window";
  auto installed = window::install_app_menu(host);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "no main window");
}

}  // namespace
}  // namespace quarn
