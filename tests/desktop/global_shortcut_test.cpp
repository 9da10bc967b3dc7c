/*
 * Exercises GlobalShortcut::grab on the real display. A grab delivers each press to the recording
 * handler once. A grab already held by another program, or already registered in this process, is
 * refused with a message. Releasing a grab frees the keys for a new one, and an unreadable text
 * fails. Keys are typed on the display and the main loop is pumped so that events arrive.
 */
#include "shell/desktop/global_shortcut.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "other_grabber.h"

namespace quarn::shell::desktop {
namespace {

using quarn::testing::pump_for;
using quarn::testing::pump_until;
using quarn::testing::type_keys;
using namespace std::chrono_literals;

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(quarn::testing::gtk_ready) << "no display"; }
  ShortcutHandler recorder() {
    // Records every shortcut text and state the handler receives, in order.
    return [this](std::string_view shortcut, ShortcutState state) { seen.emplace_back(shortcut, state); };
  }
  std::vector<std::pair<std::string, ShortcutState>> seen;
};

TEST_F(ShortcutTest, EachPressOfTheKeysReachesTheHandlerOnce) {
  auto shortcut = GlobalShortcut::grab("Alt+Space", recorder());
  ASSERT_TRUE(shortcut) << shortcut.error();
  type_keys("key alt+space");
  ASSERT_TRUE(pump_until([&] { return !seen.empty(); }));
  // The extra pump lets any duplicate event arrive before the count is checked.
  pump_for(200ms);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "Alt+Space");
  EXPECT_EQ(seen[0].second, ShortcutState::pressed);

  // Held down, then released: still one.
  type_keys("keydown alt+space");
  ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
  type_keys("keyup alt+space");
  pump_for(200ms);
  EXPECT_EQ(seen.size(), 2u);

  // Space alone and Ctrl+Space differ in modifiers, so neither matches the grab.
  type_keys("key space");
  type_keys("key ctrl+space");
  pump_for(200ms);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ShortcutTest, AGrabHeldByAnotherProgramIsTheRegistrationError) {
  {
    quarn::testing::OtherGrabber other;
    auto refused = GlobalShortcut::grab("Alt+Space", recorder());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "could not grab Alt+Space: another program holds it");
  }
  auto shortcut = GlobalShortcut::grab("Alt+Space", recorder());
  ASSERT_TRUE(shortcut) << shortcut.error();
  type_keys("key alt+space");
  ASSERT_TRUE(pump_until([&] { return seen.size() == 1; }));
}

TEST_F(ShortcutTest, ReleasingTheShortcutFreesTheKeys) {
  auto shortcut = GlobalShortcut::grab("Alt+Space", recorder());
  ASSERT_TRUE(shortcut) << shortcut.error();
  // Matching ignores case: the lowercase text for the same keys is refused as already registered,
  // and the error quotes the text as given.
  auto twice = GlobalShortcut::grab("alt+space", recorder());
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "alt+space is already registered");
  // Destroying the grab object releases the keys, so presses no longer arrive and a new grab
  // succeeds.
  shortcut->reset();
  type_keys("key alt+space");
  pump_for(200ms);
  EXPECT_TRUE(seen.empty());
  auto again = GlobalShortcut::grab("Alt+Space", recorder());
  EXPECT_TRUE(again) << again.error();
}

TEST_F(ShortcutTest, AnUnreadableTextIsTheError) {
  auto shortcut = GlobalShortcut::grab("Alt+Spacebar", recorder());
  ASSERT_FALSE(shortcut);
  EXPECT_EQ(shortcut.error(), "invalid accelerator \"Alt+Spacebar\"");
}

}  // namespace
}  // namespace quarn::shell::desktop
