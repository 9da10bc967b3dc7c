#pragma once

// Doubles for the desktop side of the shell (menu bar, tray, shortcut), a window whose requests can fail,
// and a capture of log lines.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/logging.h"
#include "shell/desktop_interface.h"
#include "support/fake_shell.h"

namespace quarn::testing {

// The window requests of showing the main window, in order.
inline const std::vector<std::string> show_requests = {"unminimize", "show", "set_focus"};

class FakeDesktopHost final : public shell::DesktopHost {
 public:
  Status install_menu(const shell::MenuSpec& spec) override {
    calls.emplace_back("install_menu");
    if (menu_error) return fail(*menu_error);
    menu = spec;
    return {};
  }
  void set_menu_theme(shell::MenuTheme theme) override { menu_themes.push_back(theme); }
  std::optional<shell::Icon> default_window_icon() const override { return icon; }
  Status create_tray(const shell::TraySpec& spec, shell::TrayHandlers handlers) override {
    calls.emplace_back("create_tray");
    if (tray_error) return fail(*tray_error);
    tray = spec;
    tray_handlers = std::move(handlers);
    return {};
  }
  Status register_shortcut(std::string_view accelerator, shell::ShortcutHandler handler) override {
    calls.emplace_back("register_shortcut");
    if (shortcut_error) return fail(*shortcut_error);
    shortcut = std::string(accelerator);
    shortcut_handler = std::move(handler);
    return {};
  }

  std::optional<std::string> menu_error, tray_error, shortcut_error;
  std::optional<shell::Icon> icon = shell::Icon{1, 1, {255, 0, 0, 255}};

  std::vector<std::string> calls;
  std::optional<shell::MenuSpec> menu;
  std::vector<shell::MenuTheme> menu_themes;
  std::optional<shell::TraySpec> tray;
  shell::TrayHandlers tray_handlers;
  std::optional<std::string> shortcut;
  shell::ShortcutHandler shortcut_handler;
};

// A window whose requests and questions fail on demand; records every request, failed or not.
class ScriptedWindow final : public shell::Window {
 public:
  std::string label() const override { return "main"; }
  Status show() override { return request("show"); }
  Status hide() override { return request("hide"); }
  Status set_focus() override { return request("set_focus"); }
  Status minimize() override { return request("minimize"); }
  Status unminimize() override { return request("unminimize"); }
  Result<bool> is_visible() const override {
    if (fail_questions) return fail("window is gone");
    return visible;
  }
  Result<bool> is_minimized() const override {
    if (fail_questions) return fail("window is gone");
    return false;
  }
  void on_window_event(shell::WindowEventHandler) override {}

  bool fail_requests = false;
  bool fail_questions = false;
  bool visible = true;
  std::vector<std::string> calls;

 private:
  Status request(std::string name) {
    calls.push_back(std::move(name));
    if (fail_requests) return fail("window request failed");
    return {};
  }
};

// An application handle whose "main" is a scripted window and whose opener can fail; emits and exits are
// recorded by the inner FakeAppHandle.
class ScriptedApp final : public shell::AppHandle {
 public:
  Status emit(std::string_view event, const shell::Json& payload) override { return inner.emit(event, payload); }
  std::shared_ptr<shell::Window> get_webview_window(std::string_view label) override {
    return label == "main" ? window : nullptr;
  }
  void exit(int code) override { inner.exit(code); }
  void restart() override { inner.restart(); }
  Status open_url(std::string_view url) override {
    (void)inner.open_url(url);
    if (fail_open) return fail("no handler for mailto");
    return {};
  }

  FakeAppHandle inner;
  std::shared_ptr<ScriptedWindow> window = std::make_shared<ScriptedWindow>();
  bool fail_open = false;
};

// Captures every event at every level while it lives, as "<LEVEL> <target>: <message>". The hook runs as
// each line is written, to look at the state at that moment.
class LogCapture {
 public:
  LogCapture() {
    log::reset_for_tests();
    (void)log::install(*log::Filter::parse("trace"), false, [this](std::string_view line) { record(line); });
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() { log::reset_for_tests(); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::function<void(std::string_view line)> on_line;

 private:
  void record(std::string_view line) {
    std::string text(line.substr(line.find(' ') + 1));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    text.erase(0, text.find_first_not_of(' '));
    if (on_line) on_line(text);
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(text));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace quarn::testing
