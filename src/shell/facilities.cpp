// The framework commands' side that needs GTK: the window queries and the shell's parts behind the facility
// table's host.

#include <fmt/format.h>

#include "shell/facility_table.h"
#include "shell/link_policy.h"
#include "shell/shell_app.h"
#include "shell/updater_facility.h"
#include "shell/web_window.h"

namespace quarn::shell {
namespace {

// Same text as the facility table's answer for a command no row carries out.
std::unexpected<std::string> unsupported(std::string_view group, std::string_view command) {
  return fail(fmt::format("plugin:{}|{} is not supported by this shell", group, command));
}

// GDK reports logical units; multiplying by the scale factor gives physical pixels, e.g. 800×600
// at scale 2 becomes 1600×1200.
Json size_json(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }
Json point_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// Null for no monitor, so a window without a GDK window reports no current monitor; position, size
// and work area all use that monitor's own scale.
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
          {"workArea", {{"position", point_json(work.x, work.y, scale)}, {"size", size_json(work.width, work.height, scale)}}},
          {"scaleFactor", scale}};
}

// The window queries and actions; the table has checked the label and the arguments it reads.
Result<Json> window_query(ShellApp& app, std::string_view command, std::shared_ptr<WebWindow> target,
                          const Json& args) {
  // Answered before the target's GTK window is read, since it lists every window of the app.
  if (command == "get_all_windows") {
    auto labels = Json::array();
    for (const auto& window : app.windows()) labels.push_back(window->label());
    return labels;
  }
  auto* window = target->gtk_window();
  auto* widget = GTK_WIDGET(window);
  auto* display = gtk_widget_get_display(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (command == "theme") {
    // A theme set in the window's configuration wins; otherwise GTK's dark-theme preference
    // decides.
    if (target->config().theme) return *target->config().theme == Theme::dark ? "dark" : "light";
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  }
  // A window without a title answers an empty string rather than null.
  if (command == "title") return std::string(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
  if (command == "is_visible") return static_cast<bool>(gtk_widget_get_visible(widget));
  if (command == "is_focused") return target->focused();
  if (command == "is_minimized") return *target->is_minimized();
  if (command == "is_maximized") return target->maximized();
  if (command == "is_fullscreen") return target->fullscreen();
  if (command == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(window));
  // Maximizable answers the same as resizable because the maximize toggle below only acts on
  // resizable windows.
  if (command == "is_resizable" || command == "is_maximizable") return static_cast<bool>(gtk_window_get_resizable(window));
  if (command == "is_minimizable") return true;
  if (command == "is_closable") return static_cast<bool>(gtk_window_get_deletable(window));
  if (command == "is_always_on_top") return target->config().always_on_top;
  if (command == "is_enabled") return static_cast<bool>(gtk_widget_is_sensitive(widget));
  if (command == "scale_factor") return static_cast<double>(scale);
  if (command == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return size_json(width, height, scale);
  }
  // Null until the widget is realized; the queries below then fall back to the window's size or to
  // zero coordinates.
  auto* gdk_window = gtk_widget_get_window(widget);
  if (command == "outer_size" || command == "outer_position") {
    GdkRectangle frame{};
    if (gdk_window) {
      gdk_window_get_frame_extents(gdk_window, &frame);
    } else {
      // Without frame extents the outer size is the window's own size and the outer position stays
      // at 0,0.
      gtk_window_get_size(window, &frame.width, &frame.height);
    }
    return command == "outer_size" ? size_json(frame.width, frame.height, scale) : point_json(frame.x, frame.y, scale);
  }
  if (command == "inner_position") {
    int x = 0, y = 0;
    if (gdk_window) gdk_window_get_origin(gdk_window, &x, &y);
    return point_json(x, y, scale);
  }
  if (command == "current_monitor") {
    return monitor_json(gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr);
  }
  if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (command == "available_monitors") {
    auto list = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return list;
  }
  if (command == "monitor_from_point") {
    // Physical coordinates become logical ones with this window's scale, to match monitor
    // geometry: x 3000 at scale 2 becomes 1500, and any fraction is truncated.
    const auto x = static_cast<int>(args["x"].get<double>() / scale);
    const auto y = static_cast<int>(args["y"].get<double>() / scale);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      auto* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(monitor, &geometry);
      // A monitor holds a point at or past its left and top edges and before its right and bottom
      // ones; the first such monitor answers, and null when none does.
      if (x >= geometry.x && y >= geometry.y && x < geometry.x + geometry.width && y < geometry.y + geometry.height) {
        return monitor_json(monitor);
      }
    }
    return nullptr;
  }
  if (command == "cursor_position") {
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    // Coordinates stay at 0,0 when the seat has no pointer device.
    return point_json(x, y, scale);
  }
  // A window that is not resizable is left as it is; both paths answer null.
  if (command == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(window)) {
      if (target->maximized()) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
    }
    return nullptr;
  }
  return unsupported("window", command);
}

}  // namespace

// The FacilityHost for one call from one window, built on the stack by framework_command, so the
// ShellApp reference it holds only needs to outlive that call.
class WindowFacilities final : public FacilityHost {
 public:
  WindowFacilities(ShellApp& app, std::shared_ptr<WebWindow> window) : app_(app), window_(std::move(window)) {}

  const AppConfig& config() const override { return app_.context_.config; }
  std::uint64_t listen(std::string event, std::uint64_t handler) override {
    return app_.listen(*window_, std::move(event), handler);
  }
  // Removes from the calling window's subscriptions only.
  void unlisten(std::uint64_t id) override { window_->unlisten(id); }
  Status emit(std::string_view event, const Json& payload) override { return app_.emit(event, payload); }
  // Every window whose label matches receives the event, or every window for an empty label;
  // deliver itself drops it for windows not showing an app page.
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    for (const auto& window : app_.windows_) {
      if (label.empty() || window->label() == label) window->deliver(event, payload);
    }
  }
  // The store is asked first, and the updater only when the store is absent or did not close the
  // id.
  bool close_resource(std::uint64_t rid) override {
    return (app_.store_ && app_.store_->close_resource(rid)) || (app_.updater_ && app_.updater_->close_resource(rid));
  }
  Result<Json> store(std::string_view command, const Json& args) override {
    if (!app_.store_) return fail("the store facility is not installed");
    return app_.store_->call(command, args);
  }
  Status open_url(std::string_view url) override { return app_.open_url(url); }
  void exit(int code) override { app_.exit(code); }
  void restart() override { app_.restart(); }
  // A window that is not a WebWindow counts as absent, since target casts and yields null.
  bool has_window(std::string_view label) override { return target(label) != nullptr; }
  Result<Json> window(std::string_view command, const std::optional<std::string>& label, const Json& args) override {
    // No label means the calling window.
    auto found = label ? target(*label) : window_;
    if (!found) return fail("window not found");
    return window_query(app_, command, std::move(found), args);
  }
  // Each window is listed as one webview carrying its own label twice. Size and position always
  // read the calling window's view, from its allocation within its parent widget, scaled to
  // physical pixels.
  Result<Json> webview(std::string_view command) override {
    if (command == "get_all_webviews") {
      auto list = Json::array();
      for (const auto& window : app_.windows_) list.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
      return list;
    }
    if (command == "webview_size" || command == "webview_position") {
      GtkAllocation allocation{};
      auto* view = GTK_WIDGET(window_->web_view());
      gtk_widget_get_allocation(view, &allocation);
      const int scale = gtk_widget_get_scale_factor(view);
      return command == "webview_size" ? size_json(allocation.width, allocation.height, scale)
                                       : point_json(allocation.x, allocation.y, scale);
    }
    return unsupported("webview", command);
  }

 private:
  std::shared_ptr<WebWindow> target(std::string_view label) {
    return std::dynamic_pointer_cast<WebWindow>(app_.get_webview_window(label));
  }

  ShellApp& app_;
  std::shared_ptr<WebWindow> window_;
};

Status ShellApp::open_url(std::string_view url) {
  // Refused unless the authority puts the URL in scope, and also when mail_link_attaches says so;
  // only then is the desktop's default handler launched.
  if (!authority_.url_in_scope(url) || mail_link_attaches(url)) {
    return fail(fmt::format("Not allowed to open url {}", url));
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
    // A failure without a GError gets a fallback text; a set error is freed once its message is
    // copied into the string.
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail(fmt::format("Failed to open url: {}", message));
  }
  return {};
}

Result<Json> ShellApp::framework_command(std::string_view command, const InvokePayload& payload,
                                         const std::shared_ptr<WebWindow>& window) {
  // The host lives only for this synchronous call.
  WindowFacilities host(*this, window);
  return run_facility(command, payload, host);
}

}  // namespace quarn::shell
