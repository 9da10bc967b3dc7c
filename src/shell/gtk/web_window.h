#pragma once

// One window on GTK: a GTK window holding an optional menu bar above a WebKitGTK view. It carries out what the
// engine asks of a window and reports the view's signals to it.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/context.h"
#include "shell/engine/page_window.h"
#include "shell/interface.h"

namespace quarn::shell::engine {
class Engine;
}

namespace quarn::shell::gtk {

class WebWindow final : public engine::PageWindow {
 public:
  WebWindow(engine::Engine& engine, WindowConfig config, WebKitWebContext* web_context,
            WebKitUserContentManager* content, bool automated);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // Window
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Result<bool> is_visible() const override;
  Result<bool> is_minimized() const override;
  void on_window_event(WindowEventHandler handler) override;

  // PageWindow
  void load() override;
  std::string page_uri() const override;
  void run_script(const std::string& script, std::function<void()> done) override;
  void await_script(const std::string& body, std::function<void(bool resolved, double number)> done) override;
  void deliver_answer(std::string_view key, std::uint64_t id, std::shared_ptr<const std::string> text,
                      std::function<void(Status taken)> done) override;

  // WindowFacts
  Json title() const override;
  Json visible() const override;
  Json focused() const override;
  Json minimized() const override;
  Json maximized() const override { return maximized_; }
  Json fullscreen() const override { return fullscreen_; }
  Json decorated() const override;
  Json resizable() const override;
  Json closable() const override;
  Json enabled() const override;
  Json scale_factor() const override;
  Json inner_size() const override;
  Json outer_size() const override;
  Json inner_position() const override;
  Json outer_position() const override;
  Json current_monitor() const override;
  Json primary_monitor() const override;
  Json available_monitors() const override;
  Json monitor_from_point(double x, double y) const override;
  Json cursor_position() const override;
  bool prefers_dark() const override;
  void toggle_maximize() override;
  Json webview_size() const override;
  Json webview_position() const override;

  // The box above the webview where a menu bar goes.
  GtkBox* menu_slot() const { return GTK_BOX(box_); }
  // The menu facility's standard edit items act on the page.
  void edit(StandardEditItem item);
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }
  // The page has asked its first command: its script runs and takes keys. The keys held until now go to it.
  void page_listening();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_first_map(GtkWidget*, GdkEvent*, gpointer self);
  void fit_to_work_area();
  static gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_declined_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_early_key(GtkWidget*, GdkEventKey* event, gpointer self);
  void focus_page();
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  void send(const WindowEvent& event);
  // Runs a request on the event-loop thread; waits for it only when asked.
  void on_main(std::function<void()> job) const;
  std::shared_ptr<WebWindow> self();
  std::shared_ptr<const WebWindow> self() const;

  engine::Engine& engine_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool automated_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool destroyed_ = false;
  bool first_mapped_ = false;
  // Keys typed after the window shows but before the page can take them (its document not yet there), in order.
  std::vector<GdkEvent*> early_keys_;
  bool page_listening_ = false;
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

}  // namespace quarn::shell::gtk
