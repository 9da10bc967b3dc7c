#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <windows.h>

#include "base/result.h"
#include "shell/desktop_interface.h"

namespace quarn::shell::desktop::win32 {

// The system-wide shortcut's text ("Alt+Space", "Ctrl+Shift+K") read into RegisterHotKey's modifiers and
// virtual key. Modifiers are Ctrl, Shift, Alt and Super in any letter case; the key a letter, a digit, F1-F24
// or one of Space, Tab, Enter, Escape, Insert, Delete, Home, End, PageUp, PageDown, Up, Down, Left, Right.
struct HotKey {
  UINT modifiers = 0;
  UINT key = 0;
};
Result<HotKey> parse_hot_key(std::string_view text);

// The desktop host on Win32: the tray icon through Shell_NotifyIconW (its menu on the right button, a left
// click reported as such) and the summon shortcut through RegisterHotKey. Both talk to a hidden window made
// on the thread that creates the host; handlers run on that thread while it dispatches its messages, as the
// program's main loop does. The menu bar comes with the main window, which this host does not have yet.
class Win32DesktopHost final : public shell::DesktopHost {
 public:
  explicit Win32DesktopHost(std::optional<shell::Icon> icon);
  Win32DesktopHost(const Win32DesktopHost&) = delete;
  Win32DesktopHost& operator=(const Win32DesktopHost&) = delete;
  ~Win32DesktopHost() override;

  Status install_menu(const shell::MenuSpec& spec) override;
  void set_menu_theme(shell::MenuTheme theme) override { menu_theme_ = theme; }
  [[nodiscard]] std::optional<shell::Icon> default_window_icon() const override { return icon_; }
  Status create_tray(const shell::TraySpec& spec, shell::TrayHandlers handlers) override;
  Status register_shortcut(std::string_view accelerator, shell::ShortcutHandler handler) override;

  // The hidden window the shell's tray notifications and the hot keys arrive at.
  [[nodiscard]] HWND window() const { return window_; }
  // The message the tray's notifications come as.
  static constexpr UINT tray_message = WM_APP + 1;

 private:
  struct Tray {
    UINT id;
    shell::TraySpec spec;
    shell::TrayHandlers handlers;
    HICON icon = nullptr;
  };
  struct Shortcut {
    int id;
    std::string text;
    UINT key;
    shell::ShortcutHandler handler;
    bool held = false;
  };

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool add_icon(const Tray& tray) const;
  void on_tray(Tray& tray, UINT mouse_message);
  void show_tray_menu(Tray& tray);
  void on_hot_key(Shortcut& shortcut);
  void watch_release();

  std::optional<shell::Icon> icon_;
  std::optional<shell::MenuTheme> menu_theme_;
  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
  std::vector<std::unique_ptr<Tray>> trays_;
  std::vector<std::unique_ptr<Shortcut>> shortcuts_;
};

// One running copy per user and session: the first start holds a named mutex and a hidden window that later
// starts find and ask to show the app.
class SingleInstance {
 public:
  struct First {
    std::unique_ptr<SingleInstance> instance;
  };
  // Another copy runs and was asked to show itself.
  struct HandedOver {};
  // Another copy holds the mutex but could not be reached (it is still starting, or stuck): why.
  struct Refused {
    std::string reason;
  };
  using Outcome = std::variant<First, HandedOver, Refused>;

  // The app id names the mutex and the window class, with the user's SID so that users never meet.
  static Outcome claim(std::string_view app_id);

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  // Runs on the claiming thread, while it dispatches messages, for each later start.
  void on_activate(std::function<void()> handler) { handler_ = std::move(handler); }

 private:
  SingleInstance() = default;
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  std::wstring class_name_;
  std::function<void()> handler_;
};

}  // namespace quarn::shell::desktop::win32
