/*
 * Tests the application menu bar and how its choices are dispatched. install_app_menu fills a
 * FakeDesktopHost, and describe flattens each submenu entry into a Seen record. Choices go through
 * menu_event_listener or handle_menu_event with a fake app and the fixture's state. Each test then
 * reads three kinds of effect: emitted events, links the app opened, and calls on the main window.
 * start_afresh replaces the app and its window so that each choice is measured alone.
 */
#include "window/app_menu.h"

#include <map>
#include <set>
#include <variant>

#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/desktop_fakes.h"

namespace quarn {
namespace {

using testing::FakeAppHandle;
using testing::FakeDesktopHost;
using testing::FakeWindow;
using Calls = std::vector<std::string>;

// The calls a window records when it is shown; comparisons against window_->calls() use this list.
const Calls& shown = testing::show_requests;

// One installed entry as the user meets it.
struct Seen {
  std::string menu, kind, id, label, accelerator;
};

// Check items report "checked" or "check" from their flag. Standard edit items and separators get
// an empty id, which the tests use to skip them.
Seen describe(const std::string& menu, const shell::MenuEntrySpec& entry) {
  struct Visitor {
    const std::string& menu;
    Seen operator()(const shell::MenuItemSpec& item) const {
      return {menu, "item", item.id, item.label, item.accelerator};
    }
    Seen operator()(const shell::CheckMenuItemSpec& item) const {
      return {menu, item.checked ? "checked" : "check", item.id, item.label, item.accelerator};
    }
    Seen operator()(shell::StandardEditItem item) const {
      const char* kinds[] = {"cut", "copy", "paste", "select_all"};
      // Indexed by the enum's value, so StandardEditItem must run 0 to 3 in this order; for
      // example, value 2 gives "paste".
      return {menu, kinds[static_cast<int>(item)], "", "", ""};
    }
    Seen operator()(const shell::MenuSeparatorSpec&) const { return {menu, "separator", "", "", ""}; }
  };
  return std::visit(Visitor{menu}, entry);
}

class AppMenu : public testing::CommandFixture {
 protected:
  AppMenu() : window_(app_->add_window("main")) {}
  void choose(std::string id) { window::menu_event_listener(*app_, state(), std::move(id)); }
  // Every payload must be "null". Reading does not clear the events, so a later call still sees
  // earlier ones.
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : app_->events()) {
      EXPECT_EQ(payload, "null");
      names.push_back(name);
    }
    return names;
  }
  // A fresh application with its main window, so that each choice is seen on its own.
  void start_afresh() {
    app_ = std::make_shared<FakeAppHandle>();
    env_.app = app_;
    window_ = app_->add_window("main");
  }
  static std::vector<Seen> installed_bar(std::vector<std::string>* titles = nullptr) {
    FakeDesktopHost host;
    EXPECT_TRUE(window::install_app_menu(host));
    std::vector<Seen> seen;
    // With no installed menu this returns an empty list; the EXPECT above has already failed.
    if (!host.menu) return seen;
    for (const auto& submenu : host.menu->submenus) {
      if (titles) titles->push_back(submenu.title);
      for (const auto& entry : submenu.entries) seen.push_back(describe(submenu.title, entry));
    }
    return seen;
  }
  std::shared_ptr<FakeWindow> window_;
};

TEST_F(AppMenu, TheBarIsFiveMenusWhoseChoicesAreTellableApart) {
  std::vector<std::string> titles;
  const auto bar = installed_bar(&titles);
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));
  std::set<std::string> ids, accelerators;
  std::vector<std::string> edit;
  for (const auto& entry : bar) {
    if (entry.menu == "Edit") edit.push_back(entry.kind);
    EXPECT_NE(entry.kind, "checked") << entry.id << " starts unchecked";
    // Edit items and separators have no id and are left out of the id, accelerator and label
    // checks.
    if (entry.id.empty()) continue;
    EXPECT_TRUE(ids.insert(entry.id).second) << "id twice: " << entry.id;
    // tray_ ids belong to the tray menu, and the menu bar must not reuse them.
    EXPECT_FALSE(entry.id.starts_with("tray_")) << entry.id;
    if (!entry.accelerator.empty()) {
      EXPECT_TRUE(accelerators.insert(entry.accelerator).second) << "accelerator twice: " << entry.accelerator;
    }
    EXPECT_FALSE(entry.label.empty()) << entry.id;
    // Labels must carry no & or _ access-letter marker and no "..." ending.
    EXPECT_EQ(entry.label.find_first_of("&_"), std::string::npos) << "an access-letter marker: " << entry.label;
    EXPECT_EQ(entry.label.find("..."), std::string::npos) << "three full stops: " << entry.label;
  }
  // The framework's own edit items, which carry themselves out.
  EXPECT_EQ(edit, (std::vector<std::string>{"cut", "copy", "paste", "separator", "select_all"}));
}

// Every choice the bar offers does something: it sends one event, followed by the window shown (the quit
// request alone leaves the window), or it is one the core carries out itself. No two choices send the same
// event except the two ways to close.
TEST_F(AppMenu, EveryChoiceHasOneEffect) {
  std::map<std::string, std::vector<std::string>> senders;
  for (const auto& entry : installed_bar()) {
    if (entry.id.empty()) continue;
    start_afresh();
    choose(entry.id);
    const auto events = event_names();
    // Any one of an event, an opened link or a window call counts as an effect.
    const auto effects = events.size() + app_->opened().size() + window_->calls().size();
    EXPECT_GE(effects, 1u) << entry.id << " does nothing";
    ASSERT_LE(events.size(), 1u) << entry.id;
    EXPECT_TRUE(app_->exits().empty()) << entry.id;
    if (events.empty()) continue;
    senders[events[0]].push_back(entry.id);
    EXPECT_TRUE(app_->opened().empty()) << entry.id;
    // After an event the window must be shown, except after a quit request, which leaves it
    // untouched.
    EXPECT_EQ(window_->calls(), events[0] == "app-quit-requested" ? Calls{} : shown) << entry.id;
  }
  for (const auto& [event, ids] : senders) {
    // Only window-close-requested may be sent by two different ids.
    EXPECT_EQ(ids.size(), event == "window-close-requested" ? 2u : 1u) << event;
  }
}

// The choices the core carries out itself.
TEST_F(AppMenu, TheCoresOwnChoicesActOnTheWindowOrOpenTheMailLink) {
  const struct {
    std::string id;
    Calls window;
    std::vector<std::string> opened;
  } cases[] = {
      {"window_minimize", {"minimize"}, {}},
      {"window_hide", {"hide"}, {}},
      {"window_show", shown, {}},
      {"contact_support", shown, {"mailto:support@tolvekstudio.com?subject=Tolvek%20Quarn%20Windows%20Support"}},
  };
  for (const auto& c : cases) {
    start_afresh();
    choose(c.id);
    EXPECT_TRUE(app_->events().empty()) << c.id;
    EXPECT_EQ(window_->calls(), c.window) << c.id;
    EXPECT_EQ(app_->opened(), c.opened) << c.id;
  }
}

TEST_F(AppMenu, IdsThatAreNotTheBarsOwnDoNothing) {
  // Near misses: other case, an extra or missing letter, spaces, empty, tray ids, a hyphenated
  // form, and edit item kinds.
  for (std::string id : {"New_draft", "NEW_DRAFT", "new_draftx", "new_draf", "new_draft ", " about", "", "tray_show",
                         "tray_hide", "tray_quit", "menu-new-draft", "cut", "separator"}) {
    choose(id);
  }
  // "about" with a trailing NUL, length 6, so the id must be compared on its full length and not
  // as a C string.
  choose(std::string("about\0", 6));
  EXPECT_TRUE(app_->events().empty());
  EXPECT_TRUE(window_->calls().empty());
  EXPECT_TRUE(app_->opened().empty());
}

TEST_F(AppMenu, ExitSendsOneQuitRequestUntilQuitting) {
  choose("file_quit");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"app-quit-requested"}));
  // With quitting set, a second file_quit adds no event; the count stays at the one event from
  // before.
  state().quitting = true;
  choose("file_quit");
  EXPECT_EQ(event_names().size(), 1u);
  EXPECT_TRUE(window_->calls().empty());
}

TEST_F(AppMenu, FailuresOfTheEventOrTheOpenerStillShowTheWindow) {
  // Emitting fails, yet the window must still be shown.
  app_->fail_emits = true;
  choose("new_draft");
  EXPECT_EQ(window_->calls(), shown);

  testing::ScriptedApp scripted;
  // Opening fails, yet the window is shown and exactly one open attempt is recorded.
  scripted.fail_open = true;
  window::handle_menu_event(scripted, state(), "contact_support");
  EXPECT_EQ(scripted.window->calls, shown);
  EXPECT_EQ(scripted.inner.opened().size(), 1u);
}

TEST_F(AppMenu, WithoutAMainWindowEventsStillGoOut) {
  // This app has no window, so window_show has no visible effect; about still emits one event and
  // contact_support still opens one link.
  FakeAppHandle lonely;
  window::handle_menu_event(lonely, state(), "about");
  window::handle_menu_event(lonely, state(), "window_show");
  window::handle_menu_event(lonely, state(), "contact_support");
  EXPECT_EQ(lonely.events().size(), 1u);
  EXPECT_EQ(lonely.opened().size(), 1u);
}

TEST_F(AppMenu, TheHostsErrorIsTheInstallError) {
  FakeDesktopHost host;
  // The host's error string must come back from install_app_menu unchanged.
  host.menu_error = "no main window";
  auto installed = window::install_app_menu(host);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "no main window");
}

}  // namespace
}  // namespace quarn
