#pragma once

// A window of the engine: what the engine keeps of each window (its configuration, its page's event
// subscriptions, whether its page loaded or went away) above what its backend does with the platform's web
// view. No GTK here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/context.h"
#include "shell/engine/event_listeners.h"
#include "shell/engine/link_policy.h"
#include "shell/interface.h"

namespace quarn::shell::engine {

// The window facts and actions the page can ask of its window ("plugin:window|…", "plugin:webview|…"),
// answered on the event loop.
class WindowFacts {
 public:
  WindowFacts() = default;
  WindowFacts(const WindowFacts&) = delete;
  WindowFacts& operator=(const WindowFacts&) = delete;
  virtual ~WindowFacts() = default;

  [[nodiscard]] virtual Json title() const = 0;
  [[nodiscard]] virtual Json visible() const = 0;
  [[nodiscard]] virtual Json focused() const = 0;
  [[nodiscard]] virtual Json minimized() const = 0;
  [[nodiscard]] virtual Json maximized() const = 0;
  [[nodiscard]] virtual Json fullscreen() const = 0;
  [[nodiscard]] virtual Json decorated() const = 0;
  [[nodiscard]] virtual Json resizable() const = 0;
  [[nodiscard]] virtual Json closable() const = 0;
  [[nodiscard]] virtual Json enabled() const = 0;
  [[nodiscard]] virtual Json scale_factor() const = 0;
  [[nodiscard]] virtual Json inner_size() const = 0;
  [[nodiscard]] virtual Json outer_size() const = 0;
  [[nodiscard]] virtual Json inner_position() const = 0;
  [[nodiscard]] virtual Json outer_position() const = 0;
  [[nodiscard]] virtual Json current_monitor() const = 0;
  [[nodiscard]] virtual Json primary_monitor() const = 0;
  [[nodiscard]] virtual Json available_monitors() const = 0;
  // In physical pixels.
  [[nodiscard]] virtual Json monitor_from_point(double x, double y) const = 0;
  [[nodiscard]] virtual Json cursor_position() const = 0;
  // Whether the desktop theme's dark variant is asked for (a window without a theme of its own follows it).
  [[nodiscard]] virtual bool prefers_dark() const = 0;
  virtual void toggle_maximize() = 0;
  [[nodiscard]] virtual Json webview_size() const = 0;
  [[nodiscard]] virtual Json webview_position() const = 0;
};

class PageWindow : public Window, public WindowFacts, public std::enable_shared_from_this<PageWindow> {
 public:
  explicit PageWindow(WindowConfig config) : config_(std::move(config)) {}

  [[nodiscard]] std::string label() const override { return config_.label; }
  [[nodiscard]] const WindowConfig& config() const { return config_; }

  // The backend's side.
  // Loads the configured page and shows the window when it is to be visible.
  virtual void load() = 0;
  // The address the view shows; empty before anything was loaded.
  [[nodiscard]] virtual std::string page_uri() const = 0;
  // Runs a script in the page; `done`, when given, once it has run (or failed).
  virtual void run_script(const std::string& script, std::function<void()> done = {}) = 0;
  // Runs the body of an async function in the page; `done` learns whether its promise resolved, and with
  // which number when it resolved with one.
  virtual void await_script(const std::string& body, std::function<void(bool resolved, double number)> done) = 0;
  // Hands a large answer to the page's bridge (its deliver(key, id, text)) without a copy of the text;
  // `done` gets the failure's text when the page did not take it.
  virtual void deliver_answer(std::string_view key, std::uint64_t id, std::shared_ptr<const std::string> text,
                              std::function<void(Status taken)> done) = 0;

  // The engine's side.
  // The page now shown is one of the app's own.
  [[nodiscard]] bool shows_local_page() const;
  // A live page of ours has a listener of this event, so a request sent as it can be answered.
  [[nodiscard]] bool listens(std::string_view event) const;
  void listen(std::uint64_t id, std::string event, std::uint64_t handler) {
    listeners_.add(id, std::move(event), handler);
  }
  void unlisten(std::uint64_t id) { listeners_.remove(id); }
  // Hands an event to the page's listeners of it, when the page is one of the app's own.
  void deliver(std::string_view event, const Json& payload);
  // Calls a callback the page registered with transformCallback, with this JSON value.
  void run_callback(std::uint64_t callback, std::string_view data_json);
  // The view committed a new document, which has none of the old page's callbacks.
  void committed();
  // Its web process ended: nothing of the page is left to answer.
  void process_gone();
  // What becomes of a navigation the page or the user asked for.
  [[nodiscard]] NavigationVerdict navigation(std::string_view target, bool new_window, bool user_gesture) const;

 private:
  WindowConfig config_;
  EventListeners listeners_;
  // The app's page has been shown; no navigation takes it away after that.
  bool page_loaded_ = false;
  bool page_gone_ = false;
};

}  // namespace quarn::shell::engine
