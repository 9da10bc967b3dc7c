// Every kind of thread the app has, on one quarn::app::AppState at once for a few seconds: the clipboard monitor on the
// real X11 component with peers copying, unlock/lock/add on the task workers (unlock awaiting the blocking
// pool), and the main loop's reads. Run in every build; the ThreadSanitizer build is the one that finds races.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard/clipboard_copy.h"
#include "clipboard/clipboard_monitor.h"
#include "platform/clipboard.h"
#include "platform/x11/x11_threads.h"
#include "support/clipboard_xserver.h"
#include "support/vault_command_fixture.h"
#include "vault/vault.h"

namespace quarn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view password = "correct horse battery staple";
// The filter's random-token shape: never recorded while the filter is on.
const std::string token = "zx9qm2lp7rt4vb8nc3kd6hf1jg5ws0ye";

class SharedStateStress : public testing::VaultCommandFixture {
 protected:
  testing::PrivateXServer server;

  // Runs `job` on a task worker and waits for it, as a command the page awaits.
  template <class F>
  auto on_worker(F job) {
    auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
    auto done = task->get_future();
    env_.runtime->spawn([task] { (*task)(); });
    return done.get();
  }
};

TEST_F(SharedStateStress, EveryThreadKindAtOnce) {
  platform::init_x11_threads();
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  ASSERT_TRUE(state().vault.initialize(base::SecretString(password)));
  auto clipboard = platform::make_x11_clipboard({server.display(), 1000ms});

  const auto deadline = Clock::now() + 3s;
  auto running = [&] { return Clock::now() < deadline; };
  std::atomic<int> adds{0}, unlocks{0}, copies{0}, reads{0};

  std::stop_source stop;
  std::jthread monitor([&] {
    clipboard::run_clipboard_monitor_on(
        *clipboard, state().clipboard_filter_enabled, state().clip_history,
        [](std::chrono::milliseconds) { std::this_thread::sleep_for(5ms); }, stop.get_token());
  });

  // Peers and the component itself take the clipboard in turn; secrets go through the timed clear.
  std::jthread copier([&] {
    for (int i = 0; running(); ++i) {
      std::string text = "copy " + std::to_string(i);
      switch (i % 4) {
        case 0: (void)server.run({"xclip", "-selection", "clipboard", "-i"}, text); break;
        case 1: (void)server.run({"xsel", "--clipboard", "--input"}, token); break;
        case 2: (void)clipboard::copy_text_to_clipboard(*clipboard, text); break;
        default: (void)clipboard::copy_with_auto_clear(clipboard, base::SecretString(text), 5ms); break;
      }
      ++copies;
      std::this_thread::sleep_for(10ms);
    }
  });

  // Two page callers keep the workers busy: unlock (through the command, so it awaits the blocking pool),
  // adds, and locks.
  auto page = [&](int seed) {
    for (int i = seed; running(); ++i) {
      switch (i % 5) {
        case 0:
        case 3:
          if (auto answer = call("unlock_vault", json(R"({"password":"correct horse battery staple"})"));
              answer && answer->ok) {
            ++unlocks;
          }
          break;
        case 4:
          on_worker([&] {
            state().vault.lock();
            return 0;
          });
          break;
        default: {
          std::string name = "n" + std::to_string(seed) + "-" + std::to_string(i);
          bool added = on_worker([&] {
            return state()
                .vault.add(base::SecretString(name), base::SecretString("work.api"), base::SecretString("value"))
                .has_value();
          });
          if (added) ++adds;
        }
      }
    }
  };
  std::jthread page_a(page, 0), page_b(page, 2);

  // The main loop: the page's reads, answered on this thread.
  while (running()) {
    for (const char* command :
         {"get_clipboard_history", "is_vault_unlocked", "list_secret_metadata", "get_clipboard_filter_enabled"}) {
      (void)call(command);
    }
    (void)call("reveal_secret_value", json(R"({"index":0})"));
    ++reads;
    std::this_thread::sleep_for(1ms);
  }
  page_a.join();
  page_b.join();
  copier.join();
  stop.request_stop();
  monitor.join();
  std::this_thread::sleep_for(50ms);  // the last timed clears

  EXPECT_GT(unlocks.load(), 0);
  EXPECT_GT(adds.load(), 0);
  EXPECT_GT(copies.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_FALSE(state().vault.session().is_broken());
  EXPECT_FALSE(state().clip_history.is_broken());

  auto history = clipboard::get_clipboard_history(state().clip_history);
  EXPECT_FALSE(history.empty());
  EXPECT_LE(history.size(), 15u);
  for (const auto& entry : history) EXPECT_NE(entry.text, token);

  // Every add that succeeded was saved whole, none lost to another save.
  state().vault.lock();
  std::promise<Status> unlocked;
  state().vault.unlock(
      base::SecretString(password), Clock::now(),
      [this](vault::Vault::BlockingJob job) { env_.runtime->spawn_blocking(std::move(job)); },
      [&unlocked](Status status) { unlocked.set_value(std::move(status)); });
  ASSERT_TRUE(unlocked.get_future().get());
  auto listed = state().vault.list_metadata();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), static_cast<std::size_t>(adds.load()));
}

}  // namespace
}  // namespace quarn
