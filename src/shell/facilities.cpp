// The framework commands the page may call, by group. Permission has been checked before these run; every
// granted command that this shell does not carry out answers an error saying so.

#include <fmt/format.h>

#include <filesystem>

#include "shell/os_info.h"
#include "shell/shell_app.h"
#include "shell/updater_facility.h"
#include "shell/web_window.h"

namespace quarn::shell {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> unsupported(std::string_view group, std::string_view command) {
  return fail(fmt::format("plugin:{}|{} is not supported by this shell", group, command));
}

Result<std::string> text(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
    return fail(fmt::format("missing or invalid argument {}", key));
  }
  return args[key].get<std::string>();
}

Json size_json(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }
Json point_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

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

Result<Json> window_query(ShellApp& app, std::string_view command, const Json& args, const CallContext& call) {
  auto target = call.window;
  if (args.is_object() && args.contains("label") && args["label"].is_string()) {
    target = std::dynamic_pointer_cast<WebWindow>(app.get_webview_window(args["label"].get<std::string>()));
    if (!target) return fail("window not found");
  }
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
    if (target->config().theme) return *target->config().theme == Theme::dark ? "dark" : "light";
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  }
  if (command == "title") return std::string(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
  if (command == "is_visible") return static_cast<bool>(gtk_widget_get_visible(widget));
  if (command == "is_focused") return target->focused();
  if (command == "is_minimized") return *target->is_minimized();
  if (command == "is_maximized") return target->maximized();
  if (command == "is_fullscreen") return target->fullscreen();
  if (command == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(window));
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
  auto* gdk_window = gtk_widget_get_window(widget);
  if (command == "outer_size" || command == "outer_position") {
    GdkRectangle frame{};
    if (gdk_window) {
      gdk_window_get_frame_extents(gdk_window, &frame);
    } else {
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
    if (!args.contains("x") || !args.contains("y") || !args["x"].is_number() || !args["y"].is_number()) {
      return fail("missing or invalid argument x or y");
    }
    const auto x = static_cast<int>(args["x"].get<double>() / scale);
    const auto y = static_cast<int>(args["y"].get<double>() / scale);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      auto* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(monitor, &geometry);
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
    return point_json(x, y, scale);
  }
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
  if (command == "activity_name" || command == "scene_identifier") {
    return fail(fmt::format("plugin:window|{} is not available on this platform", command));
  }
  return unsupported("window", command);
}

Result<Json> path_command(std::string_view command, const Json& args) {
  if (command == "join") {
    if (!args.contains("paths") || !args["paths"].is_array()) return fail("missing or invalid argument paths");
    fs::path joined;
    for (const auto& part : args["paths"]) {
      if (!part.is_string()) return fail("missing or invalid argument paths");
      joined /= part.get<std::string>();
    }
    return joined.lexically_normal().string();
  }
  auto path = text(args, "path");
  if (!path) return fail(path.error());
  const fs::path value(*path);
  if (command == "basename") return value.filename().string();
  if (command == "dirname") return value.parent_path().string();
  if (command == "extname") {
    const auto ext = value.extension().string();
    if (ext.empty()) return fail("the path has no extension");
    return ext.substr(1);
  }
  if (command == "is_absolute") return value.is_absolute();
  if (command == "normalize") return value.lexically_normal().string();
  return unsupported("path", command);
}

}  // namespace

Status ShellApp::open_url(std::string_view url) {
  if (!authority_.url_in_scope(url)) return fail(fmt::format("Not allowed to open url {}", url));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail(fmt::format("Failed to open url: {}", message));
  }
  return {};
}

Result<Json> ShellApp::framework_command(std::string_view command, const Json& args, const CallContext& call) {
  constexpr std::string_view prefix = "plugin:";
  const auto bar = command.find('|');
  if (!command.starts_with(prefix) || bar == std::string_view::npos) return fail(fmt::format("{} not allowed", command));
  const auto group = command.substr(prefix.size(), bar - prefix.size());
  const auto name = command.substr(bar + 1);
  const auto& config = context_.config;

  if (group == "event") {
    auto event = text(args, "event");
    if (!event) return fail(event.error());
    if (auto valid = check_event_name(*event); !valid) return fail(valid.error());
    if (name == "listen") {
      if (!args.contains("handler") || !args["handler"].is_number_unsigned()) return fail("missing or invalid argument handler");
      return listen(*call.window, *event, args["handler"].get<std::uint64_t>());
    }
    if (name == "unlisten") {
      if (!args.contains("eventId") || !args["eventId"].is_number_unsigned()) return fail("missing or invalid argument eventId");
      unlisten(*call.window, args["eventId"].get<std::uint64_t>());
      return nullptr;
    }
    const Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    if (name == "emit") {
      if (auto sent = emit(*event, payload); !sent) return fail(sent.error());
      return nullptr;
    }
    if (name == "emit_to") {
      // The target: a label, or { kind, label }; "Any" reaches every window.
      std::string label;
      if (args.contains("target") && args["target"].is_string()) label = args["target"].get<std::string>();
      if (args.contains("target") && args["target"].is_object() && args["target"].contains("label") &&
          args["target"]["label"].is_string()) {
        label = args["target"]["label"].get<std::string>();
      }
      for (const auto& window : windows_) {
        if (label.empty() || window->label() == label) deliver(*window, *event, payload);
      }
      return nullptr;
    }
  }
  if (group == "resources" && name == "close") {
    if (!args.contains("rid") || !args["rid"].is_number_unsigned()) return fail("missing or invalid argument rid");
    const auto rid = args["rid"].get<std::uint64_t>();
    const bool closed = (store_ && store_->close_resource(rid)) || (updater_ && updater_->close_resource(rid));
    if (!closed) return fail("resource not found");
    return nullptr;
  }
  if (group == "store") {
    if (!store_) return fail("the store facility is not installed");
    return store_->call(name, args);
  }
  if (group == "opener" && name == "open_url") {
    auto url = text(args, "url");
    if (!url) return fail(url.error());
    if (auto opened = open_url(*url); !opened) return fail(opened.error());
    return nullptr;
  }
  if (group == "os") return os_command(name);
  if (group == "process") {
    if (name == "exit") {
      const int code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
      exit(code);
      return nullptr;
    }
    if (name == "restart") {
      restart();
      return nullptr;
    }
  }
  if (group == "window") return window_query(*this, name, args, call);
  if (group == "app") {
    if (name == "name") return config.product_name;
    if (name == "version") return config.version;
    if (name == "identifier") return config.identifier;
    if (name == "framework_version") return "1.0.0";
    if (name == "bundle_type") return nullptr;
    if (name == "supports_multiple_windows") return true;
  }
  if (group == "path") return path_command(name, args);
  if (group == "webview") {
    if (name == "get_all_webviews") {
      auto list = Json::array();
      for (const auto& window : windows_) list.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
      return list;
    }
    if (name == "webview_size" || name == "webview_position") {
      GtkAllocation allocation{};
      gtk_widget_get_allocation(GTK_WIDGET(call.window->web_view()), &allocation);
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(call.window->web_view()));
      return name == "webview_size" ? size_json(allocation.width, allocation.height, scale)
                                    : point_json(allocation.x, allocation.y, scale);
    }
  }
  return unsupported(group, name);
}

}  // namespace quarn::shell
