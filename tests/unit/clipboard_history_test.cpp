/*
 * Checks the push and remove rules of ClipboardHistory directly, then the clipboard commands
 * through the fixture's call, whose answer carries an ok flag and a JSON text. push moves a
 * repeated older text to the front with the new timestamp and ignores a repeat of the newest. It
 * also keeps at most max_entries and, when its switch argument is true, drops texts the filter
 * rejects. Values made broken with break_mutex must turn into harmless answers: an empty history,
 * and a filter switch that reads as on.
 */
#include "clipboard/clipboard_history.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "support/clipboard_break_mutex.h"
#include "support/clipboard_xserver.h"
#include "support/command_fixture.h"

namespace quarn {
namespace {

using clipboard::ClipboardHistory;

// Collects entry texts in stored order, with index 0 the newest.
std::vector<std::string> texts(const ClipboardHistory& history) {
  std::vector<std::string> out;
  out.reserve(history.entries.size());
  for (const auto& entry : history.entries) out.push_back(entry.text);
  return out;
}

const std::string token = "zx9qm2lp7rt4vb8nc3kd6hf1jg5ws0ye";  // the filter's random-token shape

TEST(ClipboardHistoryPush, CopyingAnOlderTextAgainMovesItToTheFrontWithANewTimestamp) {
  ClipboardHistory history;
  history.push("A", true, 10);
  history.push("B", true, 20);
  // A sits at index 1 here, so it moves to the front and takes timestamp 30 in place of 10.
  history.push("A", true, 30);
  ASSERT_EQ(texts(history), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(history.entries[0].timestamp, 30u);
  EXPECT_EQ(history.entries[1].timestamp, 20u);
}

TEST(ClipboardHistoryPush, TheNewestTextAgainKeepsItsTimestamp) {
  ClipboardHistory history;
  history.push("A", true, 10);
  // Only the newest entry counts as an immediate repeat. That repeat is dropped without touching
  // its timestamp of 10.
  history.push("A", true, 20);
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_EQ(history.entries[0].timestamp, 10u);
}

TEST(ClipboardHistoryPush, KeepsTheFifteenNewest) {
  auto shared = quarn::app::make_clip_history();
  auto guard = shared.lock();
  ClipboardHistory& history = **guard;
  EXPECT_EQ(history.max_entries, 15u);
  // Sixteen pushes against a cap of 15 drop "text 1", the oldest, from the back.
  for (int i = 1; i <= 16; ++i) history.push("text " + std::to_string(i), true, static_cast<std::uint64_t>(i));
  ASSERT_EQ(history.entries.size(), 15u);
  EXPECT_EQ(history.entries.front().text, "text 16");
  EXPECT_EQ(history.entries.back().text, "text 2");
}

TEST(ClipboardHistoryPush, FiltersOnlyWhileTheSwitchIsOn) {
  ClipboardHistory history;
  // The second argument is the filter switch. With true, the token goes through should_filter and
  // is dropped; with false, it is stored as it is.
  history.push(token, true, 1);
  EXPECT_TRUE(history.entries.empty());
  history.push(token, false, 2);
  EXPECT_EQ(texts(history), std::vector<std::string>{token});
}

TEST(ClipboardHistoryPush, RemoveTextKeepsTheOthersInOrder) {
  // The entries are listed newest first with a cap of 15. Removal is case-sensitive, so "b"
  // removes nothing.
  ClipboardHistory history{{{"C", 3}, {"B", 2}, {"A", 1}}, 15};
  history.remove_text("B");
  EXPECT_EQ(texts(history), (std::vector<std::string>{"C", "A"}));
  history.remove_text("b");
  EXPECT_EQ(history.entries.size(), 2u);
}

TEST(ClipboardHistoryPush, TimestampIsNowInWholeSeconds) {
  ClipboardHistory history;
  // The one-argument push stamps the entry with unix_seconds_now, so its timestamp must fall
  // between the two readings. The 1,700,000,000 bound rules out a zero or small clock value.
  auto before = clipboard::unix_seconds_now();
  history.push("A", true);
  EXPECT_GE(history.entries[0].timestamp, before);
  EXPECT_LE(history.entries[0].timestamp, clipboard::unix_seconds_now());
  EXPECT_GT(before, 1'700'000'000u);
}

using testing::break_mutex;
using ClipboardCommands = testing::CommandFixture;

TEST_F(ClipboardCommands, HistoryIsAnsweredNewestFirstInItsJsonForm) {
  EXPECT_EQ(call("get_clipboard_history")->json, "[]");
  {
    auto guard = state().clip_history.lock();
    (*guard)->push("first \"quoted\"", true, 1'700'000'000);
    (*guard)->push("second", true, 1'700'000'001);
  }
  // Extra keys in the payload are ignored. The answer lists entries newest first and escapes the
  // quotes inside the text.
  auto answer = call("get_clipboard_history", json(R"({"ignored": 1})"));
  ASSERT_TRUE(answer->ok);
  EXPECT_EQ(answer->json,
            R"([{"text":"second","timestamp":1700000001},{"text":"first \"quoted\"","timestamp":1700000000}])");
}

TEST_F(ClipboardCommands, BrokenHistoryAnswersAnEmptyList) {
  {
    (*state().clip_history.lock())->push("kept", true, 1);
  }
  // One entry was stored before the break, yet the command answers ok with an empty list rather
  // than an error.
  break_mutex(state().clip_history);
  auto answer = call("get_clipboard_history");
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->json, "[]");
}

TEST_F(ClipboardCommands, FilterSwitchIsOnAtStartAndStoresWhatIsSet) {
  EXPECT_EQ(call("get_clipboard_filter_enabled")->json, "true");
  auto set = call("set_clipboard_filter_enabled", json(R"({"enabled": false})"));
  EXPECT_TRUE(set->ok);
  // A successful set answers JSON null.
  EXPECT_EQ(set->json, "null");
  EXPECT_EQ(call("get_clipboard_filter_enabled")->json, "false");
  call("set_clipboard_filter_enabled", json(R"({"enabled": true})"));
  EXPECT_EQ(call("get_clipboard_filter_enabled")->json, "true");
}

TEST_F(ClipboardCommands, BrokenFilterSwitchReadsOnAndSetStillAnswersNull) {
  call("set_clipboard_filter_enabled", json(R"({"enabled": false})"));
  // The switch was set off before the break, yet a broken switch reads as on. A later set cannot
  // change that, but it still answers ok with null.
  break_mutex(state().clipboard_filter_enabled);
  EXPECT_EQ(call("get_clipboard_filter_enabled")->json, "true");
  auto set = call("set_clipboard_filter_enabled", json(R"({"enabled": false})"));
  EXPECT_TRUE(set->ok);
  EXPECT_EQ(set->json, "null");
  EXPECT_EQ(call("get_clipboard_filter_enabled")->json, "true");
}

// Each rejection names the argument and gives a type or missing-key reason, JSON-encoded as a
// string. The final read shows that the rejected set left the switch on.
TEST_F(ClipboardCommands, ArgumentsAreCheckedBeforeTheBodyRuns) {
  const struct {
    const char* command;
    const char* payload;
    const char* rejection;
  } cases[] = {
      {"set_clipboard_filter_enabled", "{}",
       "invalid args `enabled` for command `set_clipboard_filter_enabled`: command set_clipboard_filter_enabled "
       "missing required key enabled"},
      {"set_clipboard_filter_enabled", R"({"enabled": "false"})",
       "invalid args `enabled` for command `set_clipboard_filter_enabled`: invalid type: string \"false\", expected "
       "a boolean"},
      {"copy_text_to_clipboard", "{}",
       "invalid args `text` for command `copy_text_to_clipboard`: command copy_text_to_clipboard missing required "
       "key text"},
      {"copy_text_to_clipboard", R"({"text": 5})",
       "invalid args `text` for command `copy_text_to_clipboard`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, json(c.payload));
    ASSERT_TRUE(answer.has_value()) << c.command;
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->json, shell::Json(c.rejection).dump()) << c.command << " " << c.payload;
  }
  EXPECT_EQ(call("get_clipboard_filter_enabled")->json, "true");
}

// The copy command works on the clipboard the state was handed: a peer on that server reads the text, and a
// component without a display fails with its own text after the command's prefix.
TEST_F(ClipboardCommands, CopyPlacesTheTextOnTheStatesClipboard) {
  testing::PrivateXServer server;
  ASSERT_TRUE(server.running());
  const struct {
    std::string display;
    std::string answer;
  } cases[] = {
      {server.display(), "null"},
      {"unix:/nonexistent/display",
       shell::Json("Failed to copy to clipboard: " + std::string(platform::clipboard_not_accessible)).dump()},
  };
  for (const auto& c : cases) {
    // Each case puts a fresh component on the shared state, so the command uses whichever
    // clipboard is current. The unreachable display yields the command prefix followed by
    // clipboard_not_accessible.
    state().clipboard = platform::make_x11_clipboard({.display = c.display});
    auto answer = call("copy_text_to_clipboard", json(R"({"text": "from the page"})"));
    ASSERT_TRUE(answer.has_value()) << c.display;
    EXPECT_EQ(answer->ok, c.answer == "null") << c.display;
    EXPECT_EQ(answer->json, c.answer) << c.display;
    if (answer->ok) {
      // Read while the component that placed it still serves it.
      auto peer = server.run({"xclip", "-o", "-selection", "clipboard"});
      EXPECT_EQ(peer.exit_code, 0);
      EXPECT_EQ(peer.output, "from the page");
    }
  }
}

}  // namespace
}  // namespace quarn
