// The window facts and actions the page can ask of its window, from GTK.

#include "shell/gtk/web_window.h"

namespace quarn::shell::gtk {
namespace {

// Sizes and points come in GDK's logical units and are multiplied by the integer scale to give
// device pixels, so an 800 by 600 window at scale 2 reports 1600 by 1200.
Json size_json(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }
Json point_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// A null monitor gives JSON null, which is how an unrealized window's current monitor reads.
// Geometry and work area are both scaled by the monitor's own factor, not the window's, and a
// missing model string becomes null.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"size", size_json(geometry.width, geometry.height, scale)},
          {"position", point_json(geometry.x, geometry.y, scale)},
          {"workArea",
           {{"position", point_json(work.x, work.y, scale)}, {"size", size_json(work.width, work.height, scale)}}},
          {"scaleFactor", scale}};
}

// The frame's extents, or the window's size before it has a frame.
GdkRectangle frame_of(GtkWindow* window) {
  // Before the window has a GDK window, x and y stay 0 and the size is the content size, so the
  // outer size then equals the inner size.
  GdkRectangle frame{};
  if (auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_frame_extents(gdk_window, &frame);
  } else {
    gtk_window_get_size(window, &frame.width, &frame.height);
  }
  return frame;
}

}  // namespace

// A missing title reads as an empty string, never as null.
Json WebWindow::title() const {
  const char* title = gtk_window_get_title(gtk_window());
  return std::string(title ? title : "");
}

Json WebWindow::visible() const { return static_cast<bool>(gtk_widget_get_visible(window_)); }
// The destroyed_ check comes first, so a destroyed window reports unfocused without GTK being
// asked about it.
Json WebWindow::focused() const { return !destroyed_ && gtk_window_is_active(gtk_window()); }
// The flag the window keeps, not a query of GTK.
Json WebWindow::minimized() const { return minimized_; }
Json WebWindow::decorated() const { return static_cast<bool>(gtk_window_get_decorated(gtk_window())); }
Json WebWindow::resizable() const { return static_cast<bool>(gtk_window_get_resizable(gtk_window())); }
Json WebWindow::closable() const { return static_cast<bool>(gtk_window_get_deletable(gtk_window())); }
Json WebWindow::enabled() const { return static_cast<bool>(gtk_widget_is_sensitive(window_)); }
// GTK's scale factor is an integer; it is handed on as a number.
Json WebWindow::scale_factor() const { return static_cast<double>(gtk_widget_get_scale_factor(window_)); }

Json WebWindow::inner_size() const {
  int width = 0, height = 0;
  gtk_window_get_size(gtk_window(), &width, &height);
  return size_json(width, height, gtk_widget_get_scale_factor(window_));
}

Json WebWindow::outer_size() const {
  const auto frame = frame_of(gtk_window());
  return size_json(frame.width, frame.height, gtk_widget_get_scale_factor(window_));
}

Json WebWindow::outer_position() const {
  const auto frame = frame_of(gtk_window());
  return point_json(frame.x, frame.y, gtk_widget_get_scale_factor(window_));
}

Json WebWindow::inner_position() const {
  int x = 0, y = 0;
  // The content origin in root-window coordinates; without a GDK window the point stays at 0,0.
  if (auto* gdk_window = gtk_widget_get_window(window_)) gdk_window_get_origin(gdk_window, &x, &y);
  return point_json(x, y, gtk_widget_get_scale_factor(window_));
}

Json WebWindow::current_monitor() const {
  auto* gdk_window = gtk_widget_get_window(window_);
  // An unrealized window has no GDK window, so the answer is null.
  return monitor_json(gdk_window ? gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk_window)
                                 : nullptr);
}

Json WebWindow::primary_monitor() const {
  return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(window_)));
}

Json WebWindow::available_monitors() const {
  auto* display = gtk_widget_get_display(window_);
  auto list = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return list;
}

// The point arrives in device pixels and is divided by the window's scale to meet the logical
// monitor geometry: at scale 2, (3000, 100) becomes (1500, 50). The right and bottom edges are
// exclusive, so a monitor at x 0 with width 1920 holds x 1919 but not 1920. The first monitor that
// holds the point wins; none gives null.
Json WebWindow::monitor_from_point(double x, double y) const {
  auto* display = gtk_widget_get_display(window_);
  const int scale = gtk_widget_get_scale_factor(window_);
  const auto px = static_cast<int>(x / scale);
  const auto py = static_cast<int>(y / scale);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    auto* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    if (px >= geometry.x && py >= geometry.y && px < geometry.x + geometry.width && py < geometry.y + geometry.height) {
      return monitor_json(monitor);
    }
  }
  return nullptr;
}

Json WebWindow::cursor_position() const {
  auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
  int x = 0, y = 0;
  // Root-window coordinates; without a pointer device the answer is 0,0.
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  return point_json(x, y, gtk_widget_get_scale_factor(window_));
}

bool WebWindow::prefers_dark() const {
  gboolean dark = FALSE;
  // ShellApp::create_windows turns this setting on when any window's theme is dark.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != FALSE;
}

void WebWindow::toggle_maximize() {
  // Non-resizable windows are left as they are.
  if (!gtk_window_get_resizable(gtk_window())) return;
  // The direction follows the kept maximized_ flag, not a fresh query of the window's state.
  if (maximized_) {
    gtk_window_unmaximize(gtk_window());
  } else {
    gtk_window_maximize(gtk_window());
  }
}

Json WebWindow::webview_size() const {
  GtkAllocation allocation{};
  // The view's allocation as GTK laid it out in the window, below any menu bar in the box.
  gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
  return size_json(allocation.width, allocation.height, gtk_widget_get_scale_factor(GTK_WIDGET(view_)));
}

Json WebWindow::webview_position() const {
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
  return point_json(allocation.x, allocation.y, gtk_widget_get_scale_factor(GTK_WIDGET(view_)));
}

}  // namespace quarn::shell::gtk
