#include "shell/gtk/web_window.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

#include <fmt/format.h>

#include "shell/engine/engine.h"
#include "shell/gtk/gobject_ptr.h"

namespace quarn::shell::gtk {
namespace {

constexpr auto main_thread_wait = std::chrono::seconds(5);

GdkPixbuf* pixbuf_of(const Icon& icon) {
  auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  const auto width = static_cast<int>(icon.width), height = static_cast<int>(icon.height);
  auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

WebWindow::WebWindow(engine::Engine& engine, WindowConfig config, WebKitWebContext* web_context,
                     WebKitUserContentManager* content, bool automated)
    : PageWindow(std::move(config)), engine_(engine), automated_(automated) {
  const auto& wanted = this->config();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  auto* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, wanted.title.c_str());
  gtk_window_set_default_size(window, wanted.inner_size.width, wanted.inner_size.height);
  // The configured sizes are the page's: the minimum goes on the web view below (so a menu bar above it adds
  // to the window's), the maximum on the window.
  if (wanted.max_inner_size) {
    GdkGeometry hints{};
    hints.max_width = wanted.max_inner_size->width;
    hints.max_height = wanted.max_inner_size->height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
  gtk_window_set_resizable(window, wanted.resizable);
  gtk_window_set_decorated(window, wanted.decorations);
  gtk_window_set_keep_above(window, wanted.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, wanted.skip_taskbar);
  gtk_window_set_accept_focus(window, wanted.focus);
  if (wanted.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (wanted.maximized) gtk_window_maximize(window);
  if (wanted.fullscreen) gtk_window_fullscreen(window);
  if (const auto& icon = engine_.context().default_window_icon) {
    auto* pixbuf = pixbuf_of(*icon);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
  if (wanted.background_color) {
    const auto& c = *wanted.background_color;
    auto* css = gtk_css_provider_new();
    const auto rule = fmt::format("window {{ background-color: rgba({},{},{},{}); }}", c.red, c.green, c.blue,
                                  static_cast<double>(c.alpha) / 255.0);
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);

  auto* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Drawn without compositing. Composited (the engine's default), the web process paints the page's tiles through
  // GL, on a machine without a GPU through a software renderer whose textures and caches sit in the process's own
  // memory: about 80 MiB more than drawn directly, for a page of text and a few short fades. Drawn directly, the
  // caret's blink and a key repaint only what changed. The page does without the one thing only compositing draws, a
  // backdrop filter (the overlays blur what lies behind them themselves).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       automated_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (wanted.background_color) {
    const auto& c = *wanted.background_color;
    const GdkRGBA colour{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(view_, &colour);
  }
  if (wanted.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), wanted.min_inner_size->width, wanted.min_inner_size->height);
  }
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_first_map), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_change), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_change), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_web_view_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
  // After the web view's own handler, which takes every key first and stops there unless the page left it.
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(on_declined_key), this);
  // Before the window's own handling: a key typed while the page is still loading is held, not dropped.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_early_key), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(on_early_key), this);
}

WebWindow::~WebWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (!destroyed_) gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
  for (auto* key : early_keys_) gdk_event_free(key);
}

gboolean WebWindow::on_early_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->page_listening_) return FALSE;
  // Shortcuts act at once (the menu's among them); only what types is held. A bound keeps a stuck page from
  // gathering keys without end.
  constexpr guint shortcut_modifiers = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  constexpr std::size_t held_at_most = 4096;
  if ((event->state & shortcut_modifiers) != 0 || window->early_keys_.size() >= held_at_most) return FALSE;
  window->early_keys_.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return TRUE;
}

void WebWindow::page_listening() {
  if (std::exchange(page_listening_, true)) return;
  auto held = std::move(early_keys_);
  early_keys_.clear();
  // Through the window's own handling again, as if they came now: the web view has them in the order typed.
  for (auto* key : held) {
    gtk_main_do_event(key);
    gdk_event_free(key);
  }
}

void WebWindow::load() {
  const auto& wanted = config();
  const auto uri = fmt::format("{}/{}", app_origin, wanted.url);
  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show_all(box_);
  if (wanted.visible) gtk_window_present(GTK_WINDOW(window_));
}

void WebWindow::edit(StandardEditItem item) {
  const char* command = WEBKIT_EDITING_COMMAND_COPY;
  switch (item) {
    case StandardEditItem::cut: command = WEBKIT_EDITING_COMMAND_CUT; break;
    case StandardEditItem::copy: command = WEBKIT_EDITING_COMMAND_COPY; break;
    case StandardEditItem::paste: command = WEBKIT_EDITING_COMMAND_PASTE; break;
    case StandardEditItem::select_all: command = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
  }
  webkit_web_view_execute_editing_command(view_, command);
}

std::shared_ptr<WebWindow> WebWindow::self() { return std::static_pointer_cast<WebWindow>(shared_from_this()); }

std::shared_ptr<const WebWindow> WebWindow::self() const {
  return std::static_pointer_cast<const WebWindow>(shared_from_this());
}

void WebWindow::on_main(std::function<void()> job) const {
  if (engine_.backend().on_main_thread()) {
    job();
    return;
  }
  engine_.backend().post(std::move(job));
}

Status WebWindow::show() {
  on_main([self = self()] {
    if (self->destroyed_) return;
    auto* window = GTK_WINDOW(self->window_);
    // A window manager places a window that maps again as if it were new: put it back where it was.
    if (self->placement_ && !gtk_widget_get_visible(self->window_)) {
      gtk_window_move(window, self->placement_->x, self->placement_->y);
      gtk_window_resize(window, self->placement_->width, self->placement_->height);
    }
    gtk_widget_show(self->window_);
    gtk_window_deiconify(window);
    self->focus_page();
  });
  return {};
}

Status WebWindow::hide() {
  on_main([self = self()] {
    if (self->destroyed_ || !gtk_widget_get_visible(self->window_)) return;
    auto* window = GTK_WINDOW(self->window_);
    Placement placement;
    gtk_window_get_position(window, &placement.x, &placement.y);
    gtk_window_get_size(window, &placement.width, &placement.height);
    self->placement_ = placement;
    gtk_widget_hide(self->window_);
  });
  return {};
}

Status WebWindow::set_focus() {
  on_main([self = self()] {
    if (self->destroyed_) return;
    gtk_window_present(GTK_WINDOW(self->window_));
    self->focus_page();
  });
  return {};
}

void WebWindow::focus_page() {
  // The keyboard goes to the page whenever the window is shown, so the first keys typed are not lost.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

gboolean WebWindow::on_declined_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  // Reached only for a key the page left unhandled (the web view hands those back): the text-editing keys
  // of the platform's web views, undo and redo in any text field, which WebKitGTK leaves to its embedder.
  const guint key = gdk_keyval_to_lower(event->keyval);
  const guint modifiers = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  constexpr guint ctrl = GDK_CONTROL_MASK;
  constexpr guint ctrl_shift = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
  const char* command = nullptr;
  if (key == GDK_KEY_z && modifiers == ctrl) command = WEBKIT_EDITING_COMMAND_UNDO;
  if ((key == GDK_KEY_z && modifiers == ctrl_shift) || (key == GDK_KEY_y && modifiers == ctrl)) {
    command = WEBKIT_EDITING_COMMAND_REDO;
  }
  if (command == nullptr) return FALSE;
  webkit_web_view_execute_editing_command(static_cast<WebWindow*>(self)->view_, command);
  return TRUE;
}

Status WebWindow::minimize() {
  on_main([self = self()] {
    if (!self->destroyed_) gtk_window_iconify(GTK_WINDOW(self->window_));
  });
  return {};
}

Status WebWindow::unminimize() {
  on_main([self = self()] {
    if (!self->destroyed_) gtk_window_deiconify(GTK_WINDOW(self->window_));
  });
  return {};
}

Result<bool> WebWindow::is_visible() const {
  if (engine_.backend().on_main_thread()) return !destroyed_ && gtk_widget_get_visible(window_);
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  engine_.backend().post([self = std::const_pointer_cast<WebWindow>(self()), answer] {
    answer->set_value(!self->destroyed_ && gtk_widget_get_visible(self->window_));
  });
  if (future.wait_for(main_thread_wait) != std::future_status::ready) return fail("the event loop did not answer");
  return future.get();
}

Result<bool> WebWindow::is_minimized() const {
  if (engine_.backend().on_main_thread()) return minimized_;
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  engine_.backend().post(
      [self = std::const_pointer_cast<WebWindow>(self()), answer] { answer->set_value(self->minimized_); });
  if (future.wait_for(main_thread_wait) != std::future_status::ready) return fail("the event loop did not answer");
  return future.get();
}

std::string WebWindow::page_uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

void WebWindow::run_script(const std::string& script, std::function<void()> done) {
  if (!done) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
        if (auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
          g_object_unref(value);
        }
        (*then)();
      },
      new std::function<void()>(std::move(done)));
}

void WebWindow::await_script(const std::string& body, std::function<void(bool resolved, double number)> done) {
  using Then = std::function<void(bool, double)>;
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Then> then(static_cast<Then*>(data));
        auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        const double number = value && jsc_value_is_number(value) ? jsc_value_to_double(value) : 0.0;
        if (value) g_object_unref(value);
        (*then)(value != nullptr, number);
      },
      new Then(std::move(done)));
}

void WebWindow::deliver_answer(std::string_view key, std::uint64_t id, std::shared_ptr<const std::string> text,
                               std::function<void(Status taken)> done) {
  using Held = std::shared_ptr<const std::string>;
  // The variant reads the text in place (with its closing NUL): valid UTF-8 with every NUL escaped.
  const auto* chars = text->c_str();
  const auto size = text->size() + 1;
  auto* value = g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, chars, size, TRUE, [](gpointer held) { delete static_cast<Held*>(held); },
      new Held(std::move(text)));
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "key", g_variant_new_string(std::string(key).c_str()));
  g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
  g_variant_builder_add(&builder, "{sv}", "text", value);
  auto* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(
      view_, "window.__TOLVEK_INTERNALS__.deliver(key, id, text);", -1, arguments, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::function<void(Status)>> then(static_cast<std::function<void(Status)>*>(data));
        GError* error = nullptr;
        if (auto* answer =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
          g_object_unref(answer);
          (*then)(Status{});
          return;
        }
        std::string reason = error ? error->message : "no page";
        g_clear_error(&error);
        (*then)(fail(std::move(reason)));
      },
      new std::function<void(Status)>(std::move(done)));
  g_variant_unref(arguments);
}

void WebWindow::on_window_event(WindowEventHandler handler) {
  std::lock_guard lock(handler_mutex_);
  handler_ = std::move(handler);
}

void WebWindow::send(const WindowEvent& event) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(handler_mutex_);
    handler = handler_;
  }
  if (handler) handler(event);
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  auto keep = window->self();
  // The page learns of the request too; its own hook decides what it does about it.
  window->deliver("tolvek://close-requested", nullptr);
  bool prevented = false;
  window->send(WindowEvent{WindowEventKind::close_requested, [&prevented] { prevented = true; }});
  if (!prevented) gtk_widget_destroy(window->window_);
  return TRUE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->destroyed_) return;
  window->destroyed_ = true;
  auto keep = window->self();
  window->send(WindowEvent{WindowEventKind::destroyed, {}});
  window->engine_.window_destroyed(*window);
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  window->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  window->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Once the window manager has framed the window, its frame and the work area are known: the first size is
// fitted then. Later maps (showing a hidden window) keep the size the user left.
gboolean WebWindow::on_first_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (!window->first_mapped_) {
    window->first_mapped_ = true;
    window->fit_to_work_area();
  }
  return FALSE;
}

// The configured size (with a menu bar above the page, taller by the bar) where the monitor's work area has room
// for it, frame included; on a smaller screen the window shrinks to the work area, never below its minimum, and
// moves inside it, so no part of the page is off-screen.
void WebWindow::fit_to_work_area() {
  auto* window = GTK_WINDOW(window_);
  auto* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window == nullptr || maximized_ || fullscreen_) return;
  auto* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk_window);
  if (monitor == nullptr) return;
  GdkRectangle work{};
  GdkRectangle frame{};
  gdk_monitor_get_workarea(monitor, &work);
  gdk_window_get_frame_extents(gdk_window, &frame);
  const int frame_width = frame.width - gdk_window_get_width(gdk_window);
  const int frame_height = frame.height - gdk_window_get_height(gdk_window);
  // The size asked for, not the one the window has yet: the bar's growth may still be on its way.
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window, &width, &height);
  if (width <= 0 || height <= 0) gtk_window_get_size(window, &width, &height);
  GtkRequisition minimum{};
  gtk_widget_get_preferred_size(window_, &minimum, nullptr);
  const int fit_width = std::max(minimum.width, std::min(width, work.width - frame_width));
  const int fit_height = std::max(minimum.height, std::min(height, work.height - frame_height));
  if (fit_width != width || fit_height != height) gtk_window_resize(window, fit_width, fit_height);
  const int x = std::clamp(frame.x, work.x, std::max(work.x, work.x + work.width - fit_width - frame_width));
  const int y = std::clamp(frame.y, work.y, std::max(work.y, work.y + work.height - fit_height - frame_height));
  if (x != frame.x || y != frame.y) gtk_window_move(window, x, y);
}

gboolean WebWindow::on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->send(WindowEvent{event->in ? WindowEventKind::focused : WindowEventKind::unfocused, {}});
  return FALSE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  const bool gesture = webkit_navigation_action_is_user_gesture(action) && (new_window || clicked);
  if (window->engine_.allow_navigation(*window, uri ? uri : "", new_window, gesture)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) window->committed();
  if (event == WEBKIT_LOAD_FINISHED) {
    window->engine_.reached("page-loaded");
    // A page that never asks still gets what was typed.
    window->page_listening();
  }
}

void WebWindow::on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  // Nothing of the page is left to answer: its callbacks went with its process.
  auto* window = static_cast<WebWindow*>(self);
  window->engine_.page_gone(*window);
}

void WebWindow::on_web_view_close(WebKitWebView*, gpointer self) {
  // The automation driver closes its browsing context this way; a page's window.close() is not obeyed.
  auto* window = static_cast<WebWindow*>(self);
  if (window->automated_ && !window->destroyed_) gtk_widget_destroy(window->window_);
}

}  // namespace quarn::shell::gtk
