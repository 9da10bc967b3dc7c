#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "base/result.h"
#include "shell/desktop/glib_handles.h"
#include "shell/desktop_interface.h"

using DbusmenuServer = struct _DbusmenuServer;
using DbusmenuMenuitem = struct _DbusmenuMenuitem;

namespace quarn::shell::desktop {

inline constexpr const char* item_object_path = "/StatusNotifierItem";
inline constexpr const char* menu_object_path = "/MenuBar";

// A tray icon as a StatusNotifierItem on the session bus, its menu exported over dbusmenu. It registers with
// the StatusNotifierWatcher each time one appears (at start, or when a panel starts or restarts), so it
// needs no watcher to exist. Handlers run on the thread of the default main context.
class StatusNotifierTray {
 public:
  // Fails only when the session bus cannot be reached or the item cannot be exported on it.
  static Result<std::unique_ptr<StatusNotifierTray>> create(const TraySpec& spec, TrayHandlers handlers);

  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;
  ~StatusNotifierTray();

  // The well-known name the item owns, "org.kde.StatusNotifierItem-<pid>-<n>".
  [[nodiscard]] const std::string& bus_name() const { return bus_name_; }

 private:
  struct MenuBinding {
    StatusNotifierTray* owner;
    std::string id;
  };

  StatusNotifierTray(TraySpec spec, TrayHandlers handlers);
  Status export_item(GDBusConnection* bus);
  void export_menu();

  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                                   const gchar* property, GError** error, gpointer self);
  static void on_name_acquired(GDBusConnection* bus, const gchar* name, gpointer self);
  static void on_watcher_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  static void on_menu_activated(DbusmenuMenuitem* item, guint timestamp, gpointer binding);

  TraySpec spec_;
  TrayHandlers handlers_;
  std::string bus_name_;
  GObjectPtr<GDBusConnection> bus_;
  guint registration_ = 0;
  guint name_owner_ = 0;
  guint watcher_watch_ = 0;
  GObjectPtr<DbusmenuServer> menu_server_;
  GObjectPtr<DbusmenuMenuitem> menu_root_;
  std::vector<std::unique_ptr<MenuBinding>> menu_bindings_;
};

}  // namespace quarn::shell::desktop
