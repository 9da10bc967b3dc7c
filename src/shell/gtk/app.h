/*
 * App is built once, and its constructor makes the web context, registers the app and IPC schemes
 * on it and creates the engine with itself as backend. run_loop then blocks on a GLib main loop
 * until quit_loop. post and after queue heap-held jobs on GLib's default main context, and each
 * job is freed once it has run or been removed. The static scheme and automation callbacks get the
 * App back through their gpointer. Window lookups walk the engine's windows and cast each one to
 * WebWindow.
 */
#pragma once

// The engine's backend on GTK + WebKitGTK: the event loop, the web context with the app's schemes, the
// windows, the signals and the display. Internal to the shell.

#include <map>
#include <memory>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.h"
#include "shell/engine/backend.h"
#include "shell/engine/engine.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/native.h"

namespace quarn::shell::gtk {

class WebWindow;

class App final : public engine::Backend, public Native {
 public:
  App(GeneratedContext context, AppParts parts, engine::EngineSetup setup, bool automated);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  [[nodiscard]] const std::shared_ptr<engine::Engine>& engine() const { return engine_; }

  // Backend
  void post(std::function<void()> job) override;
  // True only on the thread that constructed the App, so run_loop must run on that thread for
  // run_on_main_thread's inline path to be on the loop.
  [[nodiscard]] bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  // Returns the GLib source id, and the job runs once because run_job removes its source.
  engine::TimerId after(std::chrono::milliseconds delay, std::function<void()> job) override;
  void cancel(engine::TimerId timer) override;
  void run_loop() override;
  void quit_loop() override;
  std::shared_ptr<engine::PageWindow> create_window(const WindowConfig& config,
                                                    const std::vector<std::string>& scripts) override;
  void prefer_dark_theme() override;
  Status launch_uri(std::string_view uri) override;
  // Answers from missing_fonts_ after the first fontconfig query for a family name, matched
  // exactly.
  bool lacks_font_family(std::string_view family) override;

  // Native
  std::optional<NativeWindow> window(std::string_view label) override;
  void deliver_menu_event(std::string_view id) override;
  [[nodiscard]] std::optional<Icon> default_window_icon() const override;
  void run_on_main_thread(std::function<void()> job) override;

 private:
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  void handle_ipc(WebKitURISchemeRequest* request);
  // Linear scan of the engine's windows by web view; null when no window shows it.
  [[nodiscard]] std::shared_ptr<WebWindow> window_of(WebKitWebView* view) const;
  [[nodiscard]] std::shared_ptr<WebWindow> web_window(std::string_view label) const;

  std::thread::id main_thread_;
  bool automated_ = false;
  GObjectPtr<WebKitWebContext> web_context_;
  // Each family asked once: every style sheet asks again.
  std::map<std::string, bool, std::less<>> missing_fonts_;
  // Null until run_loop creates the loop.
  GMainLoop* loop_ = nullptr;
  // Declared last, so it is destroyed first, before web_context_ and the cache.
  std::shared_ptr<engine::Engine> engine_;
};

}  // namespace quarn::shell::gtk
