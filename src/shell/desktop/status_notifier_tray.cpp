/*
 * Publishes a tray icon as a StatusNotifierItem. create checks the icon buffer, exports the item
 * object and a dbusmenu tree, and then asks for a unique bus name. Once the name is acquired, a
 * watch on the StatusNotifierWatcher name registers the item with each watcher that appears. Hosts
 * read properties through on_get_property and report clicks through on_method_call, and both turn
 * into TrayHandlers calls. Menu picks reach on_menu through a MenuBinding that pairs the tray with
 * the entry id. Every callback holds a raw pointer to the tray, so the destructor removes watches,
 * the name, the object and the menu signal handlers before the members go.
 */
#include "shell/desktop/status_notifier_tray.h"

#include <atomic>
#include <cstring>

#include <fmt/format.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

namespace quarn::shell::desktop {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface_name = "org.kde.StatusNotifierItem";

constexpr const char* item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface() {
  // Parsed once and kept for the process.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
  return g_dbus_node_info_lookup_interface(node, item_interface_name);
}

// Hosts want ARGB32 in network byte order; the description holds straight RGBA.
GVariant* pixmaps(const Icon& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // An empty buffer gives an empty a(iiay) array with no entry.
  if (!icon.rgba.empty()) {
    std::vector<std::uint8_t> argb(icon.rgba.size());
    // Each pixel's four bytes are rotated from R,G,B,A to A,R,G,B. For example, an opaque red
    // pixel FF 00 00 FF becomes FF FF 00 00.
    for (std::size_t pixel = 0; pixel + 3 < icon.rgba.size(); pixel += 4) {
      argb[pixel] = icon.rgba[pixel + 3];
      argb[pixel + 1] = icon.rgba[pixel];
      argb[pixel + 2] = icon.rgba[pixel + 1];
      argb[pixel + 3] = icon.rgba[pixel + 2];
    }
    // The bytes are copied into the variant, so argb may be freed when the function returns.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(icon.width), static_cast<gint32>(icon.height),
                          bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The pid keeps different processes apart, and the counter keeps trays in one process apart. For
// example, the second tray of process 4242 is org.kde.StatusNotifierItem-4242-2.
std::string next_bus_name() {
  static std::atomic<unsigned> count{0};
  return fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), ++count);
}

void ignore_reply(GObject* bus, GAsyncResult* result, gpointer) {
  // A watcher that refuses or vanishes meanwhile is met again when it next appears.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

}  // namespace

// The name is fixed at construction, so the name owned later and the one sent to each watcher are
// the same.
StatusNotifierTray::StatusNotifierTray(TraySpec spec, TrayHandlers handlers)
    : spec_(std::move(spec)), handlers_(std::move(handlers)), bus_name_(next_bus_name()) {}

Result<std::unique_ptr<StatusNotifierTray>> StatusNotifierTray::create(const TraySpec& spec, TrayHandlers handlers) {
  // The buffer must hold exactly width × height × 4 bytes; a 22 × 22 icon needs 1936. The first
  // factor is widened to size_t before multiplying.
  if (spec.icon.rgba.size() != std::size_t{spec.icon.width} * spec.icon.height * 4) {
    return fail("tray icon data does not match its size");
  }
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  ErrorPtr error(raw_error);
  if (!bus) return fail(error_text(error.get()));

  std::unique_ptr<StatusNotifierTray> tray(new StatusNotifierTray(spec, std::move(handlers)));
  // The item is exported before the name is owned, so a watcher given the name finds the object
  // already there.
  if (auto exported = tray->export_item(bus.get()); !exported) return fail(std::move(exported.error()));
  tray->export_menu();
  // bus_ is set only after both exports, and the destructor checks it before unregistering.
  tray->bus_ = std::move(bus);
  // Owning the name is asynchronous. on_name_acquired runs later on the main context with the tray
  // as user data, and no name-lost callback is given.
  tray->name_owner_ =
      g_bus_own_name_on_connection(tray->bus_.get(), tray->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   on_name_acquired, nullptr, tray.get(), nullptr);
  return tray;
}

Status StatusNotifierTray::export_item(GDBusConnection* bus) {
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  GError* raw_error = nullptr;
  registration_ =
      g_dbus_connection_register_object(bus, item_object_path, item_interface(), &vtable, this, nullptr, &raw_error);
  ErrorPtr error(raw_error);
  // registration_ is 0 only when registration failed, and then the GError holds the cause.
  if (registration_ == 0) return fail(error_text(error.get()));
  return {};
}

void StatusNotifierTray::export_menu() {
  // The root carries no label of its own; its children are the menu entries in spec order.
  menu_root_.reset(dbusmenu_menuitem_new());
  for (const auto& entry : spec_.menu) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
    // Each binding sits on the heap, so its address stays fixed when the vector grows and can
    // serve as the signal's user data.
    menu_bindings_.push_back(std::make_unique<MenuBinding>(MenuBinding{this, entry.id}));
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_activated),
                     menu_bindings_.back().get());
    dbusmenu_menuitem_child_append(menu_root_.get(), item);
    g_object_unref(item);  // the root holds it
  }
  menu_server_.reset(dbusmenu_server_new(menu_object_path));
  // The server publishes the root at menu_object_path, the path that the Menu property gives to
  // hosts.
  dbusmenu_server_set_root(menu_server_.get(), menu_root_.get());
}

// Teardown stops watching for watchers, gives up the name and removes the item object. It then
// cuts the menu signals before the members, including menu_bindings_, are destroyed.
StatusNotifierTray::~StatusNotifierTray() {
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_ != 0) g_bus_unown_name(name_owner_);
  if (registration_ != 0 && bus_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  // The items' handlers point into the bindings: drop the handlers first.
  for (GList* child = dbusmenu_menuitem_get_children(menu_root_.get()); child != nullptr; child = child->next) {
    // Matching on the function alone removes every on_menu_activated handler of that child.
    g_signal_handlers_disconnect_matched(child->data, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_menu_activated), nullptr);
  }
  // Resetting here releases the server before menu_root_; reverse member order would otherwise
  // release menu_root_ first.
  menu_server_.reset();
}

void StatusNotifierTray::on_name_acquired(GDBusConnection* bus, const gchar*, gpointer self) {
  auto* tray = static_cast<StatusNotifierTray*>(self);
  // Acquisition can be reported again. The existing watch is kept, so two watches never register
  // the item twice.
  if (tray->watcher_watch_ != 0) return;
  tray->watcher_watch_ = g_bus_watch_name_on_connection(bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                        on_watcher_appeared, nullptr, tray, nullptr);
}

void StatusNotifierTray::on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
  auto* tray = static_cast<StatusNotifierTray*>(self);
  // The call goes to the watcher's current owner, and it names the item by its well-known bus
  // name; the reply is only collected and dropped.
  g_dbus_connection_call(bus, owner, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", tray->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         ignore_reply, nullptr);
}

void StatusNotifierTray::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                        GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
  auto* tray = static_cast<StatusNotifierTray*>(self);
  // Every method, Scroll included, gets an empty reply at once, whether or not it maps to a
  // button.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The host reports clicks as these calls; a press alone or a hover never reaches us.
  std::optional<MouseButton> button;
  // Activate maps to left, SecondaryActivate to middle and ContextMenu to right. Scroll leaves
  // button empty and reaches no handler; each mapped call becomes one up event.
  if (std::strcmp(method, "Activate") == 0) button = MouseButton::left;
  if (std::strcmp(method, "SecondaryActivate") == 0) button = MouseButton::middle;
  if (std::strcmp(method, "ContextMenu") == 0) button = MouseButton::right;
  if (button && tray->handlers_.on_icon) {
    tray->handlers_.on_icon(TrayIconEvent{TrayIconEventKind::click, *button, MouseButtonState::up});
  }
}

GVariant* StatusNotifierTray::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* property, GError** error, gpointer self) {
  // Each read builds a fresh floating variant from spec_, so a property reflects the spec as it
  // was copied in create.
  const auto* tray = static_cast<const StatusNotifierTray*>(self);
  std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(tray->spec_.id.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps(tray->spec_.icon);
  if (name == "IconName") return g_variant_new_string(tray->spec_.icon_name.c_str());
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "ToolTip") {
    // The ToolTip tuple holds an icon name, pixmaps, a title and a body text; only the title slot
    // carries the tooltip text.
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tray->spec_.tooltip.c_str(), "");
  }
  // The host calls Activate on a left click instead of opening the menu.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(menu_object_path);
  if (name == "Title") return g_variant_new_string(tray->spec_.title.c_str());
  // The other icon names and the movie: none.
  if (name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  // Names not listed fail with UnknownProperty, and returning nullptr with the error set tells
  // GDBus the read failed.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property %s", property);
  return nullptr;
}

// The item's signal carries no link back to the tray, so the binding supplies both the owner and
// the entry id.
void StatusNotifierTray::on_menu_activated(DbusmenuMenuitem*, guint, gpointer binding) {
  const auto* bound = static_cast<const MenuBinding*>(binding);
  if (bound->owner->handlers_.on_menu) bound->owner->handlers_.on_menu(bound->id);
}

}  // namespace quarn::shell::desktop
