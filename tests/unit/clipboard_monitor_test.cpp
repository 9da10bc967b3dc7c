/*
 * Checks run_clipboard_monitor_on, the polling loop that records clipboard text into a shared
 * history under a shared filter switch. The Monitor fixture gives it a ScriptedClipboard and a
 * sleeper that logs each interval, runs the scripted step for that sleep, and requests stop after
 * a set number of sleeps. No real time passes, so every run is deterministic. The loop reads the
 * change count, sleeps and reads it again, polling at 1000 ms for a while before slowing to 3000
 * ms, and a counted change restarts the fast polls. The last test runs the same loop on a private
 * X server with each interval divided by 100.
 */
#include "clipboard/clipboard_monitor.h"

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "base/logging.h"
#include "clipboard/clipboard_copy.h"
#include "support/clipboard_break_mutex.h"
#include "support/clipboard_scripted.h"
#include "support/clipboard_xserver.h"

namespace quarn {
namespace {

using std::chrono::milliseconds;
using testing::break_mutex;

const std::string token = "zx9qm2lp7rt4vb8nc3kd6hf1jg5ws0ye";  // the filter's random-token shape

// Drives the monitor loop on a scripted clipboard: the sleeper records each requested interval and runs
// the script's step for that sleep, so the poll after it sees the change. No real time passes.
class Monitor : public ::testing::Test {
 protected:
  void TearDown() override { log::reset_for_tests(); }

  // sleeps is how many sleeps happen before stop is requested. script maps a zero-based sleep
  // index to an action run during that sleep, so the poll right after it sees the change. Stop is
  // requested inside the last sleep, so no count follows it.
  void run(std::size_t sleeps, std::map<std::size_t, std::function<void()>> script = {}) {
    std::stop_source stop;
    std::size_t n = 0;
    auto sleeper = [&](milliseconds interval) {
      clipboard.calls.push_back("sleep " + std::to_string(interval.count()));
      slept.push_back(interval.count());
      if (auto step = script.find(n); step != script.end()) step->second();
      if (++n >= sleeps) stop.request_stop();
    };
    clipboard::run_clipboard_monitor_on(clipboard, filter, history, sleeper, stop.get_token());
  }

  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& entry : clipboard::get_clipboard_history(history)) out.push_back(entry.text);
    return out;
  }

  // Writes through the lock on the same Shared handle the monitor reads.
  void set_filter(bool on) { **filter.lock() = on; }

  testing::ScriptedClipboard clipboard;
  Shared<bool> filter = quarn::app::make_clipboard_filter_switch();
  Shared<clipboard::ClipboardHistory> history = quarn::app::make_clip_history();
  std::vector<long> slept;
};

// For example, repeat(1000, 5) + repeat(3000, 3) is five 1000 entries followed by three 3000
// entries.
std::vector<long> repeat(long interval, std::size_t times) { return std::vector<long>(times, interval); }
std::vector<long> operator+(std::vector<long> a, const std::vector<long>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Monitor, PollsEverySecondFiveTimesThenEveryThreeSecondsAndSleepsBeforeEachRead) {
  // Nothing changes, so after five 1000 ms sleeps the loop settles into 3000 ms.
  run(8);
  EXPECT_EQ(slept, repeat(1000, 5) + repeat(3000, 3));
  // The counter is read once at start, then once after each sleep.
  std::vector<std::string> expected = {"count"};
  for (long interval : slept) {
    expected.push_back("sleep " + std::to_string(interval));
    expected.push_back("count");
  }
  expected.pop_back();  // stopped after the last sleep
  EXPECT_EQ(clipboard.calls, expected);
}

TEST_F(Monitor, EveryChangeRestartsTheFastPollsFourTimesAfterABlankOrRepeat) {
  struct Case {
    const char* change;
    std::function<void(testing::ScriptedClipboard&)> copy;
    std::size_t fast_polls;
  };
  // A change the monitor takes as new gives five fast polls, even when it is then filtered, fails
  // to read, is excluded or is oversized. A repeat of the last text gives one fewer, and "  A\n"
  // trims to A, so it counts as a repeat. Blank text also gives one fewer.
  const Case cases[] = {
      {"new text", [](auto& c) { c.copy("B"); }, 5},
      {"text the filter drops", [](auto& c) { c.copy(token); }, 5},
      {"failed read", [](auto& c) { c.copy(std::nullopt); }, 5},
      {"excluded content", [](auto& c) { c.copy("C", true); }, 5},
      {"oversized text", [](auto& c) { c.copy(std::string(clipboard::max_recorded_bytes + 1, 'x')); }, 5},
      {"repeat of the last text", [](auto& c) { c.copy("  A\n"); }, 4},
      {"blank text", [](auto& c) { c.copy(" \t\u3000"); }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    clipboard.reset();
    slept.clear();
    // A arrives during the first sleep; the change under test during the seventh, a slow one.
    run(7 + c.fast_polls + 2, {{0, [&] { clipboard.copy("A"); }}, {6, [&] { c.copy(clipboard); }}});
    // Trace for new text: A at sleep 0 restarts the fast count, so sleeps 0 to 5 are six 1000 ms
    // sleeps and sleep 6 is the first 3000 ms one. The change then brings fast_polls 1000 ms
    // sleeps, and the run ends on two slow sleeps, 7 + 5 + 2 = 14 in all.
    EXPECT_EQ(slept, repeat(1000, 6) + repeat(3000, 1) + repeat(1000, c.fast_polls) + repeat(3000, 2));
  }
}

TEST_F(Monitor, TextOnTheClipboardAtStartIsNotRecordedUntilCopiedAgain) {
  clipboard.copy("already there");
  run(3);
  // Text present at start becomes the baseline and is not recorded. Copying the same text again
  // moves the change count, so that copy is recorded.
  EXPECT_TRUE(texts().empty());
  run(3, {{1, [&] { clipboard.copy("already there"); }}});
  EXPECT_EQ(texts(), std::vector<std::string>{"already there"});
}

TEST_F(Monitor, SeveralChangesBetweenTwoPollsCountAsOne) {
  run(3, {{0, [&] {
             clipboard.copy("first");
             clipboard.copy("second");
           }}});
  // Only the text present at the next poll is read, so "first" is never seen.
  EXPECT_EQ(texts(), std::vector<std::string>{"second"});
}

TEST_F(Monitor, RecordsTheTrimmedTextAndNothingForTheBareTextRightAfter) {
  run(4, {{0, [&] { clipboard.copy("  padded text \n"); }}, {1, [&] { clipboard.copy("padded text"); }}});
  // The stored text is trimmed, so the bare copy that follows matches it and counts as a repeat.
  EXPECT_EQ(texts(), std::vector<std::string>{"padded text"});
}

TEST_F(Monitor, ExcludedContentIsNeverRead) {
  run(3, {{0, [&] { clipboard.copy("a secret", true); }}});
  EXPECT_TRUE(texts().empty());
  // The excluded check runs once for the change, and no read follows it.
  EXPECT_EQ(std::ranges::count(clipboard.calls, "excluded"), 1);
  EXPECT_EQ(std::ranges::count(clipboard.calls, "read"), 0);
}

TEST_F(Monitor, ADroppedTextStillCountsAsTheLastText) {
  // Dropped by the filter, then copied again with the switch off: still a repeat.
  run(4, {{0, [&] { clipboard.copy(token); }}, {1, [&] {
                                                  set_filter(false);
                                                  clipboard.copy(token);
                                                }}});
  EXPECT_TRUE(texts().empty());

  // A, a dropped text, A again: nothing new, A keeps its timestamp.
  set_filter(true);
  run(2, {{0, [&] { clipboard.copy("A"); }}});
  (*history.lock())->entries.front().timestamp = 7;
  run(4, {{0, [&] { clipboard.copy(token); }}, {1, [&] { clipboard.copy("A"); }}});
  ASSERT_EQ(texts(), std::vector<std::string>{"A"});
  EXPECT_EQ(clipboard::get_clipboard_history(history).front().timestamp, 7u);
}

TEST_F(Monitor, BlankTextLeavesTheLastTextAsItWas) {
  // Blank text does not replace the last text, so A copied after it is still a repeat.
  run(5, {{0, [&] { clipboard.copy("A"); }}, {1, [&] { clipboard.copy("   "); }}, {2, [&] { clipboard.copy("A"); }}});
  EXPECT_EQ(texts(), std::vector<std::string>{"A"});
}

TEST_F(Monitor, CapsATextAtOneMebibyteWithADebugEvent) {
  std::vector<std::string> lines;
  log::reset_for_tests();
  // The filter string enables debug level for the clipboard target, and the callback collects each
  // formatted line.
  ASSERT_TRUE(log::install(*log::Filter::parse("tolvek_quarn::clipboard=debug"), false,
                           [&](std::string_view line) { lines.emplace_back(line); }));
  set_filter(false);
  std::string exact(clipboard::max_recorded_bytes, 'a');
  std::string over(clipboard::max_recorded_bytes + 1, 'b');
  // exact is max_recorded_bytes long and is kept. over is one byte longer and is skipped with one
  // debug line. The switch is off so that the filter's 20,000-byte rule does not drop both first.
  run(3, {{0, [&] { clipboard.copy(exact); }}, {1, [&] { clipboard.copy(over); }}});
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0].size(), clipboard::max_recorded_bytes);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("DEBUG"), std::string::npos);
  EXPECT_NE(lines[0].find("tolvek_quarn::clipboard"), std::string::npos);
  EXPECT_NE(lines[0].find("clipboard monitor: skipping oversized clipboard payload"), std::string::npos);

  // With the switch on, the filter drops anything over 20,000 bytes anyway.
  set_filter(true);
  // These 20,001 bytes are under the monitor's cap but over the filter's limit, so the history
  // still holds only the earlier text.
  run(2, {{0, [&] { clipboard.copy(std::string(20'001, 'c')); }}});
  EXPECT_EQ(texts().size(), 1u);
}

TEST_F(Monitor, BrokenSwitchFiltersAndBrokenHistoryDropsEveryText) {
  set_filter(false);
  // A broken switch reads as on, so the token is filtered even though the switch was set off.
  break_mutex(filter);
  run(3, {{0, [&] { clipboard.copy(token); }}, {1, [&] { clipboard.copy("ordinary"); }}});
  EXPECT_EQ(texts(), std::vector<std::string>{"ordinary"});

  // Once the history is broken, pushes are lost and reads return empty.
  break_mutex(history);
  run(3, {{0, [&] { clipboard.copy("after the break"); }}});
  EXPECT_TRUE(clipboard::get_clipboard_history(history).empty());
}

// The monitor on the real clipboard of a private X server, on a schedule a hundred times faster.
TEST(MonitorOnX11, RecordsPeerAndPlainCopiesAndSkipsSecretCopies) {
  testing::PrivateXServer server;
  ASSERT_TRUE(server.running());
  auto component = platform::make_x11_clipboard({server.display(), milliseconds(1000)});
  auto filter = quarn::app::make_clipboard_filter_switch();
  auto history = quarn::app::make_clip_history();
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& entry : clipboard::get_clipboard_history(history)) out.push_back(entry.text);
    return out;
  };
  // The jthread requests stop and joins on destruction, which ends the loop when the test returns.
  std::jthread monitor([&](std::stop_token stop) {
    clipboard::run_clipboard_monitor_on(
        *component, filter, history, [](milliseconds interval) { std::this_thread::sleep_for(interval / 100); }, stop);
  });

  ASSERT_EQ(server.run({"xclip", "-selection", "clipboard", "-i"}, "from a peer").exit_code, 0);
  ASSERT_TRUE(testing::eventually([&] { return texts() == std::vector<std::string>{"from a peer"}; }));

  // A secret copy, then a plain one: once the plain one is in, the monitor has passed the secret.
  ASSERT_TRUE(component->set_text("hunter2 secret value", true).has_value());
  // A count of 2 shows the component has seen the secret copy. The sleep gives the loop, with its
  // fast interval now 10 ms, time to poll past it.
  ASSERT_TRUE(testing::eventually([&] { return component->change_count() >= 2; }));
  std::this_thread::sleep_for(milliseconds(100));
  // A plain copy is recorded, and it goes ahead of the peer's text because the newest comes first.
  ASSERT_TRUE(clipboard::copy_text_to_clipboard(*component, "from the page").has_value());
  ASSERT_TRUE(testing::eventually([&] { return texts().size() == 2; }));
  EXPECT_EQ(texts(), (std::vector<std::string>{"from the page", "from a peer"}));
}

}  // namespace
}  // namespace quarn
