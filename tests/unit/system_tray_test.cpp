/*
 * Tests the tray setup and its two event handlers against a fake desktop host and a fake app
 * handle. Setup must give the host one tray with a fixed id, texts, the window icon and a
 * three-item menu, and must pass along handlers that reach the app. It warns and makes no tray
 * without an icon, and returns the host's error unchanged. Menu events act only on the exact item
 * ids and quit is suppressed once the app is quitting; icon events show the window only for a
 * left-button release click.
 */
#include "windows_tray/system_tray.h"

#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/desktop_fakes.h"

namespace quarn {
namespace {

using Calls = std::vector<std::string>;
using shell::MouseButton;
using shell::MouseButtonState;
using shell::TrayIconEventKind;

// The window calls that a show request is expected to produce, as the desktop fakes record them.
const Calls& shown = testing::show_requests;

class SystemTray : public testing::CommandFixture {
 protected:
  // Each test starts with a fake window labelled main, whose recorded calls the assertions read.
  SystemTray() : window_(app_->add_window("main")) {}
  std::shared_ptr<testing::FakeWindow> window_;
  testing::FakeDesktopHost host_;
  testing::LogCapture logs_;
};

TEST_F(SystemTray, TheIconCarriesItsIdTooltipIconAndMenu) {
  // A 2 by 1 icon needs 2 × 1 × 4 = 8 RGBA bytes, and the tray must carry them unchanged.
  host_.icon = shell::Icon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_TRUE(windows_tray::setup_system_tray(host_, app_, env_.state));
  ASSERT_TRUE(host_.tray);
  EXPECT_EQ(host_.tray->id, "tolvek-quarn-tray");
  EXPECT_EQ(host_.tray->tooltip, "Tolvek Quarn");
  EXPECT_EQ(host_.tray->title, "Tolvek Quarn");
  EXPECT_EQ(host_.tray->icon.width, 2u);
  EXPECT_EQ(host_.tray->icon.rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  std::vector<std::pair<std::string, std::string>> menu;
  for (const auto& item : host_.tray->menu) menu.emplace_back(item.id, item.label);
  EXPECT_EQ(menu, (std::vector<std::pair<std::string, std::string>>{
                      {"tray_show", "Show Tolvek Quarn"}, {"tray_hide", "Hide Window"}, {"tray_quit", "Exit"}}));
  // A successful setup with an icon logs nothing.
  EXPECT_TRUE(logs_.lines().empty());

  // The handlers given to the host reach the application.
  host_.tray_handlers.on_menu("tray_hide");
  host_.tray_handlers.on_icon({TrayIconEventKind::click, MouseButton::left, MouseButtonState::up});
  // The hide item records hide, then the left release click adds unminimize, show and set_focus.
  EXPECT_EQ(window_->calls(), (Calls{"hide", "unminimize", "show", "set_focus"}));
}

TEST_F(SystemTray, WithoutAnIconOneWarningAndNoTray) {
  // Without an icon setup still succeeds, but the host receives no calls at all and exactly one
  // warning is logged.
  host_.icon.reset();
  EXPECT_TRUE(windows_tray::setup_system_tray(host_, app_, env_.state));
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_EQ(logs_.lines(), Calls{"WARN tolvek_quarn::windows_tray: no window icon available for system tray"});
}

TEST_F(SystemTray, TheHostsErrorIsTheSetupError) {
  // Whatever text the host fails with comes back as setup's error.
  host_.tray_error = "The connection is closed";
  auto created = windows_tray::setup_system_tray(host_, app_, env_.state);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "The connection is closed");
}

TEST_F(SystemTray, MenuActsOnItsOwnIdsOnly) {
  // Each case gives a menu id, the window calls it must cause and how many app events it must
  // emit.
  struct Case {
    std::string id;
    Calls window;
    std::size_t events;
  } cases[] = {
      {"tray_show", shown, 0}, {"tray_hide", {"hide"}, 0}, {"tray_quit", {}, 1}, {"Tray_show", {}, 0},
      {"tray_hide2", {}, 0},   {"tray_", {}, 0},           {"", {}, 0},          {"window_show", {}, 0},
      {"window_hide", {}, 0},  {"file_quit", {}, 0},       {"new_draft", {}, 0},
  };
  // A fresh app and window per case keeps calls and events from piling up; ids differing by letter
  // case, suffix or truncation, the empty id and other menus' ids must all do nothing.
  for (const auto& c : cases) {
    app_ = std::make_shared<testing::FakeAppHandle>();
    window_ = app_->add_window("main");
    windows_tray::on_tray_menu_event(*app_, state(), c.id);
    EXPECT_EQ(window_->calls(), c.window) << c.id;
    EXPECT_EQ(app_->events().size(), c.events) << c.id;
  }
  // Quit is not deduplicated: two quit clicks emit two app-quit-requested events, each with a null
  // payload.
  app_ = std::make_shared<testing::FakeAppHandle>();
  windows_tray::on_tray_menu_event(*app_, state(), "tray_quit");
  windows_tray::on_tray_menu_event(*app_, state(), "tray_quit");
  EXPECT_EQ(app_->events(), (std::vector<std::pair<std::string, std::string>>{{"app-quit-requested", "null"},
                                                                              {"app-quit-requested", "null"}}));
  // Once the state is marked quitting, a further quit emits nothing, so the count stays at 2.
  state().quitting = true;
  windows_tray::on_tray_menu_event(*app_, state(), "tray_quit");
  EXPECT_EQ(app_->events().size(), 2u);
}

TEST_F(SystemTray, OnlyALeftClickReleaseShowsTheWindow) {
  struct Case {
    shell::TrayIconEvent event;
    bool shows;
  } cases[] = {
      {{TrayIconEventKind::click, MouseButton::left, MouseButtonState::up}, true},
      {{TrayIconEventKind::click, MouseButton::left, MouseButtonState::down}, false},
      {{TrayIconEventKind::click, MouseButton::right, MouseButtonState::up}, false},
      {{TrayIconEventKind::click, MouseButton::middle, MouseButtonState::up}, false},
      {{TrayIconEventKind::double_click, MouseButton::left, MouseButtonState::up}, false},
      {{TrayIconEventKind::enter, MouseButton::left, MouseButtonState::up}, false},
      {{TrayIconEventKind::move, MouseButton::left, MouseButtonState::up}, false},
      {{TrayIconEventKind::leave, MouseButton::left, MouseButtonState::up}, false},
  };
  // Only click with the left button released shows the window; a press, other buttons,
  // double-click and hover kinds record no calls.
  for (const auto& c : cases) {
    app_ = std::make_shared<testing::FakeAppHandle>();
    window_ = app_->add_window("main");
    windows_tray::on_tray_icon_event(*app_, c.event);
    EXPECT_EQ(window_->calls(), c.shows ? shown : Calls{});
  }
}

}  // namespace
}  // namespace quarn
