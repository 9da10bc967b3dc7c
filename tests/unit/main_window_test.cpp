/*
 * Tests of the main-window commands, its close handler and the global summon shortcut against fake
 * apps, windows and desktop hosts that record each request. The operations find the window named
 * "main", ask it whether it is visible where a toggle needs that, and issue hide, minimize or show
 * requests; a failed question or request neither stops nor changes the recorded sequence. The
 * close handler prevents a close and hides the window until the shared state says the app is
 * quitting. The shortcut handler toggles the window on each press and does nothing once the app it
 * was given is gone.
 */
#include "commands/window/main_window.h"

#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/desktop_fakes.h"
#include "window/summon_shortcut.h"

namespace quarn {
namespace {

using testing::FakeDesktopHost;
using testing::LogCapture;
using testing::ScriptedApp;
using Calls = std::vector<std::string>;

// The fakes' recorded call sequence for one show; cases that expect a show compare against it.
const Calls& shown = testing::show_requests;

TEST(MainWindow, OperationsMakeTheirRequestsEvenWhenEachFails) {
  struct Case {
    void (*operation)(shell::AppHandle&);
    bool visible;
    bool questions_fail;
    Calls expected;
  } cases[] = {
      {commands::window::show_main_window, false, false, shown},
      {commands::window::hide_main_window, true, false, {"hide"}},
      {commands::window::minimize_main_window, true, false, {"minimize"}},
      {commands::window::toggle_main_window, true, false, {"hide"}},
      {commands::window::toggle_main_window, false, false, shown},
      {commands::window::toggle_main_window, true, true, shown},  // a failed question shows
  };
  // Each case runs with requests succeeding and failing; the expected calls are the same both
  // times, so a failed request is neither retried nor followed by anything else, and no app event
  // is emitted.
  for (bool requests_fail : {false, true}) {
    for (const auto& c : cases) {
      ScriptedApp app;
      app.window->visible = c.visible;
      app.window->fail_questions = c.questions_fail;
      app.window->fail_requests = requests_fail;
      c.operation(app);
      EXPECT_EQ(app.window->calls, c.expected);
      EXPECT_TRUE(app.inner.events().empty());
    }
  }
}

// Only a window named "settings" exists, so no operation finds the main window and none of them
// touches the other one.
TEST(MainWindow, WithoutAMainWindowNothingHappens) {
  testing::FakeAppHandle app;
  auto other = app.add_window("settings");
  for (auto operation : {commands::window::show_main_window, commands::window::hide_main_window,
                         commands::window::toggle_main_window, commands::window::minimize_main_window}) {
    operation(app);
  }
  EXPECT_TRUE(other->calls().empty());
}

class CloseHandler : public testing::CommandFixture {
 protected:
  // The handler is attached with the fixture's state, whose quitting flag decides what a close
  // request does.
  CloseHandler() : window_(app_->add_window("main")) {
    commands::window::attach_main_window_handler(*app_, env_.state);
  }
  std::shared_ptr<testing::FakeWindow> window_;
  LogCapture logs_;
};

TEST_F(CloseHandler, CloseHidesSilentlyUntilQuitting) {
  // A close request is answered true and hides the window, with no app event and no log line.
  EXPECT_TRUE(window_->deliver(shell::WindowEventKind::close_requested));
  EXPECT_EQ(window_->calls(), Calls{"hide"});
  EXPECT_TRUE(app_->events().empty());
  EXPECT_TRUE(logs_.lines().empty());

  // Every other event kind is answered false and adds no call.
  for (auto other : {shell::WindowEventKind::focused, shell::WindowEventKind::resized,
                     shell::WindowEventKind::destroyed, shell::WindowEventKind::other}) {
    EXPECT_FALSE(window_->deliver(other));
  }
  EXPECT_EQ(window_->calls().size(), 1u);

  // Once quitting is set, a close request is no longer taken over: it is answered false and no
  // hide is added.
  state().quitting = true;
  EXPECT_FALSE(window_->deliver(shell::WindowEventKind::close_requested));
  EXPECT_EQ(window_->calls().size(), 1u);
}

TEST_F(CloseHandler, AFailedHideIsDropped) {
  ScriptedApp app;
  app.window->fail_requests = true;
  bool prevented = false;
  // The event carries its own prevent callback; the close is prevented even though the hide
  // request fails, and the failure adds nothing else.
  commands::window::on_main_window_event(*app.window, state(),
                                         {shell::WindowEventKind::close_requested, [&] { prevented = true; }});
  EXPECT_TRUE(prevented);
  EXPECT_EQ(app.window->calls, Calls{"hide"});
}

class SummonShortcut : public ::testing::Test {
 protected:
  // Held by a shared pointer so a test can drop the app while the registered handler still exists.
  std::shared_ptr<testing::FakeAppHandle> app_ = std::make_shared<testing::FakeAppHandle>();
  std::shared_ptr<testing::FakeWindow> window_ = app_->add_window("main");
  FakeDesktopHost host_;
  LogCapture logs_;
};

TEST_F(SummonShortcut, PressTogglesAndReleaseDoesNothing) {
  ASSERT_TRUE(window::register_summon_shortcut(host_, app_));
  EXPECT_EQ(host_.shortcut, "Alt+Space");
  EXPECT_EQ(logs_.lines(), Calls{"INFO tolvek_quarn::window: registered global shortcut Alt+Space"});

  auto& handler = host_.shortcut_handler;
  // The window starts visible, so the first press hides it; releases are ignored, and the second
  // press shows it by unminimizing, showing and focusing.
  handler("Alt+Space", shell::ShortcutState::pressed);
  handler("Alt+Space", shell::ShortcutState::released);
  EXPECT_EQ(window_->calls(), Calls{"hide"});
  handler("Alt+Space", shell::ShortcutState::pressed);
  handler("Alt+Space", shell::ShortcutState::released);
  EXPECT_EQ(window_->calls(), (Calls{"hide", "unminimize", "show", "set_focus"}));
}

TEST_F(SummonShortcut, AFailedGrabIsTheErrorAndNothingIsLogged) {
  // The host's error text becomes the registration's error, and the success line is not logged.
  host_.shortcut_error = "Alt+Space is grabbed by another program";
  auto registered = window::register_summon_shortcut(host_, app_);
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), "Alt+Space is grabbed by another program");
  EXPECT_TRUE(logs_.lines().empty());
}

TEST_F(SummonShortcut, AHandlerThatOutlivesTheAppDoesNothing) {
  ASSERT_TRUE(window::register_summon_shortcut(host_, app_));
  // With the app released, a press finds nothing to act on; the handler does not keep the app
  // alive.
  app_.reset();
  host_.shortcut_handler("Alt+Space", shell::ShortcutState::pressed);
  EXPECT_TRUE(window_->calls().empty());
}

}  // namespace
}  // namespace quarn
