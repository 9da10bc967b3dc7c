/*
 * Exercises the app's quit protocol: a quit request tells the page through an "app-quit-requested"
 * event, shell exit requests are held back until the core is quitting, and confirm_quit locks the
 * vault, logs and exits once. The fixture supplies a fake app handle and the shared state, and
 * unlock fills the vault session so a test can see confirmation lock it again. Each test drives
 * the commands::app functions directly or through call, then checks what the fake recorded
 * (events, exits, bounded quits) and the captured log lines.
 */
#include "commands/app/quit.h"

#include <thread>

#include <gtest/gtest.h>

#include "support/clipboard_break_mutex.h"
#include "support/command_fixture.h"
#include "support/desktop_fakes.h"

namespace quarn {
namespace {

using Calls = std::vector<std::string>;

class QuitProtocol : public testing::CommandFixture {
 protected:
  // Takes the session contents lock and emplaces one secret item with default key and salt, so the
  // vault reports unlocked until something clears it; the ASSERT stops the test if the lock cannot
  // be taken.
  void unlock() {
    auto guard = state().vault.session().contents().lock();
    ASSERT_TRUE(guard);
    vault::SecretItems items;
    items.emplace_back(base::SecretString("name"), base::SecretString("path"), base::SecretString("value"));
    (*guard)->emplace(vault::VaultKey{}, vault::VaultSalt{}, std::move(items));
  }
  // Counts every event the fake app recorded; the tests here read that as the number of quit
  // requests sent to the page.
  std::size_t quit_requests() const { return app_->events().size(); }
  testing::LogCapture logs_;
};

TEST_F(QuitProtocol, AQuitRequestIsOneEventEachTimeUntilQuitting) {
  auto window = app_->add_window("main");
  commands::app::request_app_quit(*app_, state());
  commands::app::request_app_quit(*app_, state());
  EXPECT_EQ(app_->events(), (std::vector<std::pair<std::string, std::string>>{{"app-quit-requested", "null"},
                                                                              {"app-quit-requested", "null"}}));
  // A quit request only tells the page; nothing is called on the window itself.
  EXPECT_TRUE(window->calls().empty());
  app_->fail_emits = true;
  commands::app::request_app_quit(*app_, state());  // dropped
  state().quitting = true;
  commands::app::request_app_quit(*app_, state());
  EXPECT_EQ(quit_requests(), 3u);
  // Neither the failed emit nor the request made while quitting writes a log line.
  EXPECT_TRUE(logs_.lines().empty());
}

TEST_F(QuitProtocol, ExitRequestsAreHeldBackUntilQuitting) {
  // One row per run event: its kind, its exit code, whether the core is already quitting, whether
  // prevent_exit should be called, and how many events the page should get.
  struct Case {
    shell::RunEventKind kind;
    std::optional<int> code;
    bool quitting;
    bool held;
    std::size_t events;
  } cases[] = {
      {shell::RunEventKind::exit_requested, std::nullopt, false, true, 1},
      {shell::RunEventKind::exit_requested, 0, false, true, 1},
      {shell::RunEventKind::exit_requested, 1, false, true, 1},
      // The shell lets a restart through; the page is still told.
      {shell::RunEventKind::exit_requested, shell::restart_exit_code, false, true, 1},
      {shell::RunEventKind::exit_requested, std::nullopt, true, false, 0},
      {shell::RunEventKind::exit_requested, shell::restart_exit_code, true, false, 0},
      {shell::RunEventKind::ready, std::nullopt, false, false, 0},
      {shell::RunEventKind::exit, 0, false, false, 0},
      {shell::RunEventKind::other, std::nullopt, false, false, 0},
  };
  for (const auto& c : cases) {
    // A fresh fake app per case, so events and exits from the previous row do not carry over.
    app_ = std::make_shared<testing::FakeAppHandle>();
    state().quitting = c.quitting;
    bool held = false;
    // The prevent_exit callback only sets held; for example, exit_requested with code 1 while not
    // quitting must set it and send one event.
    shell::RunEvent event{c.kind, c.code, [&] { held = true; }};
    commands::app::on_run_event(*app_, state(), event);
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(quit_requests(), c.events);
    // No row makes on_run_event exit by itself, whether it held the request back or let it pass.
    EXPECT_TRUE(app_->exits().empty());
  }
}

TEST_F(QuitProtocol, EveryQuitRequestAsksTheShellToBoundItsWait) {
  commands::app::request_app_quit(*app_, state());
  app_->fail_emits = true;
  // A page that cannot be told cannot answer: the shell's bound ends the wait for it.
  commands::app::request_app_quit(*app_, state());
  state().quitting = true;
  commands::app::request_app_quit(*app_, state());
  // Three requests give two bounds: the first two each ask for one, including the one whose emit
  // failed, and the one made while quitting asks for none.
  EXPECT_EQ(app_->bounded_quits(), (Calls{"app-quit-requested", "app-quit-requested"}));
}

TEST_F(QuitProtocol, AnExitThatCannotWaitIsConfirmedByTheCore) {
  unlock();
  // The shell's last word when the page did not answer: an exit request with no way to hold it back.
  shell::RunEvent overdue{shell::RunEventKind::exit_requested, std::nullopt, {}};
  commands::app::on_run_event(*app_, state(), overdue);
  EXPECT_TRUE(state().quitting);
  EXPECT_FALSE(state().vault.is_unlocked());
  EXPECT_EQ(app_->exits(), std::vector<int>{0});
  // The page is not asked again; the core goes straight to locking and exiting with code 0.
  EXPECT_TRUE(app_->events().empty());
  EXPECT_EQ(logs_.lines(), (Calls{"WARN tolvek_quarn::commands::app: quitting without the page's confirmation",
                                  "INFO tolvek_quarn::commands::app: application exit confirmed"}));
  // Once quitting, it passes like any other.
  commands::app::on_run_event(*app_, state(), overdue);
  EXPECT_EQ(app_->exits(), std::vector<int>{0});
  // The second overdue event, arriving while quitting, neither exits a second time nor logs
  // anything.
  EXPECT_EQ(logs_.lines().size(), 2u);
}

TEST_F(QuitProtocol, ConfirmLocksTheVaultThenLogsThenExitsOnce) {
  unlock();
  bool checked = false;
  // Runs as each line is logged, so when the exit line appears it can check that the vault is
  // already locked and no exit has happened yet, proving the order lock, log, exit.
  logs_.on_line = [&](std::string_view line) {
    if (line != "INFO tolvek_quarn::commands::app: application exit confirmed") return;
    checked = true;
    EXPECT_FALSE(state().vault.is_unlocked());
    EXPECT_TRUE(app_->exits().empty());
  };
  auto first = call("confirm_quit");
  ASSERT_TRUE(first && first->ok);
  EXPECT_EQ(first->json, "null");
  EXPECT_TRUE(checked);
  EXPECT_TRUE(state().quitting);
  EXPECT_EQ(app_->exits(), std::vector<int>{0});

  // The payload is ignored; a repeat confirmation answers null, logs only a debug line and does
  // not exit again.
  auto second = call("confirm_quit", json("{\"ignored\":1}"));
  ASSERT_TRUE(second && second->ok);
  EXPECT_EQ(second->json, "null");
  EXPECT_EQ(app_->exits(), std::vector<int>{0});
  EXPECT_EQ(logs_.lines(), (Calls{"INFO tolvek_quarn::commands::app: application exit confirmed",
                                  "DEBUG tolvek_quarn::commands::app: confirm_quit ignored \u2014 already quitting"}));
  EXPECT_TRUE(app_->events().empty());
}

TEST_F(QuitProtocol, ConcurrentConfirmationsExitExactlyOnce) {
  std::vector<std::thread> callers;
  callers.reserve(8);
  // Eight threads race on confirm_quit with no ordering between them.
  for (int i = 0; i < 8; ++i) callers.emplace_back([this] { commands::app::confirm_quit(*app_, state()); });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(app_->exits(), std::vector<int>{0});
  auto lines = logs_.lines();
  EXPECT_EQ(std::ranges::count(lines, std::string("INFO tolvek_quarn::commands::app: application exit confirmed")), 1);
  // One exit and one INFO line; the other seven calls each add a single line of their own.
  EXPECT_EQ(lines.size(), 8u);
}

TEST_F(QuitProtocol, ABrokenVaultDoesNotStopTheExit) {
  // Leaves the vault session's contents lock broken, so locking the vault during confirmation
  // cannot proceed normally; the exit must still happen.
  testing::break_mutex(state().vault.session().contents());
  commands::app::confirm_quit(*app_, state());
  EXPECT_EQ(app_->exits(), std::vector<int>{0});
  EXPECT_TRUE(state().vault.session().is_broken());
}

}  // namespace
}  // namespace quarn
