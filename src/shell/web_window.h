#pragma once

// One window of the shell: a GTK window holding an optional menu bar above a webview.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/context.h"
#include "shell/event_listeners.h"
#include "shell/interface.h"
#include "shell/shell_app.h"

namespace quarn::shell {

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  WebWindow(ShellApp& app, WindowConfig config, WebKitWebContext* web_context, WebKitUserContentManager* content,
            bool automated);
  ~WebWindow() override;

  // Window
  std::string label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Result<bool> is_visible() const override;
  Result<bool> is_minimized() const override;
  void on_window_event(WindowEventHandler handler) override;

  void load();
  // Writes the start-up probe's marker once the page has painted a frame showing the notes listed.
  void probe_painted(std::string marker);
  // The box above the webview where a menu bar goes.
  GtkBox* menu_slot() const { return GTK_BOX(box_); }
  // The menu facility's standard edit items act on the page.
  void edit(StandardEditItem item);
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }
  const WindowConfig& config() const { return config_; }
  bool maximized() const { return maximized_; }
  bool fullscreen() const { return fullscreen_; }
  bool focused() const;
  // The page now shown is one of the app's own.
  bool shows_local_page() const;

  // A live page of ours has a listener of this event, so a request sent as it can be answered.
  bool listens(std::string_view event) const;

  // The page's event subscriptions; a new document starts with none.
  void listen(std::uint64_t id, std::string event, std::uint64_t handler);
  void unlisten(std::uint64_t id);
  // Hands an event to the page's listeners of it, when the page is one of the app's own.
  void deliver(std::string_view event, const Json& payload);
  // Calls a callback the page registered with transformCallback, with this JSON value.
  void run_callback(std::uint64_t callback, std::string_view data_json);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_first_map(GtkWidget*, GdkEvent*, gpointer self);
  void fit_to_work_area();
  static gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_declined_key(GtkWidget*, GdkEventKey* event, gpointer self);
  void focus_page();
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  void send(const WindowEvent& event);
  // Runs a request on the event-loop thread; waits for it only when asked.
  void on_main(std::function<void()> job) const;
  void run_script(const std::string& script);

  ShellApp& app_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool automated_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool destroyed_ = false;
  // The app's page has been shown; no navigation takes it away after that.
  bool page_loaded_ = false;
  // Its web process ended.
  bool page_gone_ = false;
  bool first_mapped_ = false;
  EventListeners listeners_;
  // Where the window was when it was last hidden, as the window manager placed it.
  struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  std::optional<Placement> placement_;
  mutable std::mutex handler_mutex_;
  WindowEventHandler handler_;
};

}  // namespace quarn::shell
