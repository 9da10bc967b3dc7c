// The tray, the summon shortcut and the one-instance rule on Win32, against wine's shell, hot keys and
// window manager.

#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/desktop/win32/desktop_host.h"
#include "win32_process.h"

namespace quarn {
namespace {

using shell::desktop::win32::HotKey;
using shell::desktop::win32::SingleInstance;
using shell::desktop::win32::Win32DesktopHost;
using testing::pump_until;

// 256 pixels of four RGBA bytes each, 1024 bytes in all, every pixel opaque.
shell::Icon square_icon() {
  shell::Icon icon{16, 16, {}};
  for (int i = 0; i < 16 * 16; ++i) icon.rgba.insert(icon.rgba.end(), {0x20, 0x80, 0xE0, 0xFF});
  return icon;
}

// The menu items are id and label pairs, in this order; tray_hide is second, which the right-click
// test picks.
shell::TraySpec tray_spec() {
  return {"tolvek-quarn-tray",
          square_icon(),
          "Tolvek Quarn",
          {{"tray_show", "Show Tolvek Quarn"}, {"tray_hide", "Hide Window"}, {"tray_quit", "Exit"}},
          "",
          ""};
}

TEST(HotKeyText, ReadsModifiersAndKeys) {
  struct Case {
    const char* text;
    UINT modifiers;
    UINT key;
  };
  for (const Case& c :
       {Case{"Alt+Space", MOD_ALT, VK_SPACE}, Case{"ctrl+shift+k", MOD_CONTROL | MOD_SHIFT, 'K'},
        Case{"Super+F13", MOD_WIN, VK_F13}, Case{"Alt+7", MOD_ALT, '7'}, Case{"PageDown", 0, VK_NEXT}}) {
    auto read = shell::desktop::win32::parse_hot_key(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(read->key, c.key) << c.text;
  }
  // Each of these is refused: nothing at all, a modifier with no key, an unknown modifier, an
  // unknown key, and F25, which is past F24.
  for (const char* bad : {"", "Alt+", "Hyper+X", "Alt+Nope", "Alt+F25"})
    EXPECT_FALSE(shell::desktop::win32::parse_hot_key(bad)) << bad;
}

// While first holds Alt+Space, a second host's registration fails, and its error names both the
// shortcut and the system's code 1409.
TEST(SummonShortcut, RegistersOnceAndIsRefusedWhileTaken) {
  Win32DesktopHost first(std::nullopt);
  ASSERT_TRUE(first.register_shortcut("Alt+Space", {}));
  {
    Win32DesktopHost second(std::nullopt);
    auto taken = second.register_shortcut("Alt+Space", {});
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().find("Alt+Space"), std::string::npos) << taken.error();
    EXPECT_NE(taken.error().find("(os error 1409)"), std::string::npos) << taken.error();
  }
  Win32DesktopHost unreadable(std::nullopt);
  EXPECT_FALSE(unreadable.register_shortcut("Alt+Nope", {}));
}

TEST(SummonShortcut, AKeyPressReportsOnePressThenTheRelease) {
  Win32DesktopHost host(std::nullopt);
  std::vector<shell::ShortcutState> seen;
  ASSERT_TRUE(host.register_shortcut("Alt+Space", [&](std::string_view text, shell::ShortcutState state) {
    EXPECT_EQ(text, "Alt+Space");
    seen.push_back(state);
  }));
  auto key = [](WORD code, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
  };
  // Held long enough for the keyboard to repeat: still one press.
  INPUT down[] = {key(VK_MENU, false), key(VK_SPACE, false), key(VK_SPACE, false), key(VK_SPACE, false)};
  ASSERT_EQ(SendInput(4, down, sizeof(INPUT)), 4u);
  ASSERT_TRUE(pump_until([&] { return !seen.empty(); })) << "no WM_HOTKEY";
  // Keeps dispatching for 200 ms so that any extra press the repeats caused would have arrived
  // before the check.
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(seen, std::vector{shell::ShortcutState::pressed});
  INPUT up[] = {key(VK_SPACE, true), key(VK_MENU, true)};
  ASSERT_EQ(SendInput(2, up, sizeof(INPUT)), 2u);
  ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector{shell::ShortcutState::pressed, shell::ShortcutState::released}));
}

TEST(Tray, IconIsAddedAndItsNotificationsReachTheHandlers) {
  Win32DesktopHost host(square_icon());
  std::vector<shell::TrayIconEvent> events;
  ASSERT_TRUE(host.create_tray(
      tray_spec(), {[](std::string_view) {}, [&](const shell::TrayIconEvent& event) { events.push_back(event); }}));
  // What the shell sends the owner window for a left click, a double click and a move, as wine's tray does.
  for (UINT message :
       {UINT{WM_LBUTTONDOWN}, UINT{WM_LBUTTONUP}, UINT{WM_LBUTTONDBLCLK}, UINT{WM_MOUSEMOVE}, UINT{WM_MBUTTONUP}}) {
    // wParam 1 is the icon's id, and the low word of lParam carries the mouse message, as in a
    // tray callback.
    SendMessageW(host.window(), Win32DesktopHost::tray_message, 1, MAKELPARAM(message, 0));
  }
  using K = shell::TrayIconEventKind;
  using B = shell::MouseButton;
  using S = shell::MouseButtonState;
  ASSERT_EQ(events.size(), 5u);
  const std::vector<std::tuple<K, B, S>> expected = {{K::click, B::left, S::down},
                                                     {K::click, B::left, S::up},
                                                     {K::double_click, B::left, S::down},
                                                     {K::move, B::left, S::up},
                                                     {K::click, B::middle, S::up}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::tuple(events[i].kind, events[i].button, events[i].button_state), expected[i]) << i;
  }
}

TEST(Tray, RightClickMenuOffersTheThreeItemsAndReportsTheChoice) {
  Win32DesktopHost host(square_icon());
  std::vector<std::string> chosen;
  ASSERT_TRUE(host.create_tray(tray_spec(), {[&](std::string_view id) { chosen.emplace_back(id); }, {}}));
  // Once the menu is up, pick its second item with the keyboard, as a user would.
  std::thread picker([] {
    // The popup menu's window class is "#32768". The loop polls up to 300 times at 10 ms, about 3
    // s, and gives up quietly if no menu appears.
    HWND menu = nullptr;
    for (int i = 0; i < 300 && menu == nullptr; ++i) {
      menu = FindWindowW(L"#32768", nullptr);
      if (menu == nullptr) Sleep(10);
    }
    if (menu == nullptr) return;
    // The first Down highlights the first item and the second Down moves to the second item,
    // tray_hide, which Return then chooses.
    for (WPARAM key : {WPARAM{VK_DOWN}, WPARAM{VK_DOWN}, WPARAM{VK_RETURN}}) {
      PostMessageW(menu, WM_KEYDOWN, key, 0);
      Sleep(50);
    }
  });
  // The menu opens while pump_until dispatches this posted message, and the choice reaches the
  // handler through the same loop.
  PostMessageW(host.window(), Win32DesktopHost::tray_message, 1, MAKELPARAM(WM_RBUTTONUP, 0));
  pump_until([&] { return !chosen.empty(); });
  picker.join();
  EXPECT_EQ(chosen, std::vector<std::string>{"tray_hide"});
}

TEST(Tray, WithoutUsablePixelsThereIsNoIcon) {
  Win32DesktopHost host(std::nullopt);
  auto spec = tray_spec();
  // With no pixels there is no icon, so create_tray must fail.
  spec.icon = {};
  EXPECT_FALSE(host.create_tray(spec, {}));
}

constexpr const char* app_id = "com.tolvekstudio.tolvek-quarn.test";

TEST(OneInstance, ALaterStartInAnotherProcessHandsOverToTheFirst) {
  auto outcome = SingleInstance::claim(app_id);
  auto* first = std::get_if<SingleInstance::First>(&outcome);
  ASSERT_NE(first, nullptr);
  int activations = 0;
  first->instance->on_activate([&] { ++activations; });

  // The second start is this same program in another process, running only the case below.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Set only around the launch, so the child runs SecondStart and the SecondStart in this process
  // is skipped.
  SetEnvironmentVariableW(L"QUARN_SECOND_START", L"1");
  auto run = testing::run_program(L"\"" + std::wstring(self) + L"\" --gtest_filter=OneInstance.SecondStart");
  SetEnvironmentVariableW(L"QUARN_SECOND_START", nullptr);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(pump_until([&] { return activations == 1; }));

  // Dropping the first instance releases its mutex, so a later claim is First again.
  first->instance.reset();
  auto again = SingleInstance::claim(app_id);
  EXPECT_TRUE(std::holds_alternative<SingleInstance::First>(again)) << "the mutex went with the first";
}

TEST(OneInstance, SecondStart) {
  if (std::getenv("QUARN_SECOND_START") == nullptr) GTEST_SKIP() << "run by the case above as its second start";
  EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(SingleInstance::claim(app_id)));
}

}  // namespace
}  // namespace quarn
