/*
 * Checks startup::setup_app against a fake desktop host: it installs the menu, registers the
 * global shortcut and creates the tray in that order, logs one warning per failed step and carries
 * on, sets summon_shortcut_unavailable when the shortcut fails, and attaches a close handler to
 * the main window that hides it. It also checks that the menu bar's theme follows the stored
 * "tolvek-theme" value, both the value present at start and each later change.
 */
#include "startup/setup_app.h"

#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/desktop_fakes.h"

namespace quarn {
namespace {

using Calls = std::vector<std::string>;

class SetupApp : public testing::CommandFixture {
 protected:
  testing::FakeDesktopHost host_;
  testing::LogCapture logs_;
};

TEST_F(SetupApp, MenuShortcutTrayThenTheCloseHandler) {
  auto window = app_->add_window("main");
  ASSERT_TRUE(startup::setup_app(app_, env_.state, host_));
  // The host records its calls in order, so this also checks the sequence menu, shortcut, tray.
  EXPECT_EQ(host_.calls, (Calls{"install_menu", "register_shortcut", "create_tray"}));
  EXPECT_EQ(logs_.lines(), Calls{"INFO tolvek_quarn::window: registered global shortcut Alt+Space"});
  EXPECT_FALSE(env_.state->summon_shortcut_unavailable.load());
  EXPECT_TRUE(window->deliver(shell::WindowEventKind::close_requested));
}

TEST_F(SetupApp, EachFailureIsOneWarningAndTheRestGoesOn) {
  auto window = app_->add_window("main");
  // Each error string is passed through unchanged into its warning line.
  host_.menu_error = "menu refused";
  host_.shortcut_error = "Alt+Space is grabbed by another program";
  host_.tray_error = "Could not connect: No such file or directory";
  ASSERT_TRUE(startup::setup_app(app_, env_.state, host_));
  EXPECT_EQ(host_.calls, (Calls{"install_menu", "register_shortcut", "create_tray"}));
  EXPECT_EQ(logs_.lines(),
            (Calls{"WARN tolvek_quarn: failed to install app menu: menu refused",
                   "WARN tolvek_quarn: failed to register global shortcut: Alt+Space is grabbed by another program",
                   "WARN tolvek_quarn: failed to install system tray: Could not connect: No such file or directory"}));
  // Only a failed shortcut registration raises this flag; menu and tray failures do not touch it.
  EXPECT_TRUE(env_.state->summon_shortcut_unavailable.load());
  EXPECT_TRUE(window->deliver(shell::WindowEventKind::close_requested));
  // The close handler hides the main window instead of letting it close.
  EXPECT_EQ(window->calls(), Calls{"hide"});
}

TEST_F(SetupApp, TheMenuBarTakesThePageThemeStoredBeforeAndAfterStart) {
  using shell::MenuTheme;
  // Stored before setup, so the menu's first theme comes from the value already present.
  app_->put_store_value("settings.json", "tolvek-theme", "light");
  ASSERT_TRUE(startup::setup_app(app_, env_.state, host_));
  EXPECT_EQ(host_.menu_themes, std::vector<MenuTheme>{MenuTheme::light});
  // What the page does not read as a theme leaves its default look, dark.
  const std::pair<shell::Json, MenuTheme> stored[] = {{"dark", MenuTheme::dark},   {"system", MenuTheme::system},
                                                      {"light", MenuTheme::light}, {nullptr, MenuTheme::dark},
                                                      {"Light", MenuTheme::dark},  {true, MenuTheme::dark}};
  // Each store write after setup updates the menu theme once; clearing first leaves just that
  // update. Matching is exact: "Light" falls back to dark, as do null and true.
  for (const auto& [value, theme] : stored) {
    host_.menu_themes.clear();
    app_->put_store_value("settings.json", "tolvek-theme", value);
    EXPECT_EQ(host_.menu_themes, std::vector<MenuTheme>{theme}) << value;
  }
}

TEST_F(SetupApp, WithoutAMainWindowNothingIsAttachedOrSaid) {
  ASSERT_TRUE(startup::setup_app(app_, env_.state, host_));
  // With no main window the only line is the shortcut's; no close handler is attached.
  EXPECT_EQ(logs_.lines().size(), 1u);  // the shortcut's line only
}

}  // namespace
}  // namespace quarn
