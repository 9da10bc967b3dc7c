/*
 * Plays the panel's side of the session bus against the item under test. connect_peer opens a
 * separate connection, and TestWatcher owns the watcher name on it and records each service that
 * registers. property, menu_layout and click_menu send their requests through call. call starts an
 * asynchronous call and pumps the default main context until the callback fires, because the item
 * answers on this same thread and would never get to reply to a blocking call. Reply owns whatever
 * value comes back.
 */
#pragma once

// The other side of the session bus: a panel's connection, its StatusNotifierWatcher, and calls made while
// the main loop runs (the item answers on this very thread).

#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "desktop_session.h"
#include "shell/desktop/glib_handles.h"
#include "shell/desktop/status_notifier_tray.h"

namespace quarn::testing {

using shell::desktop::error_text;
using shell::desktop::ErrorPtr;
using shell::desktop::GObjectPtr;
using shell::desktop::item_object_path;
using shell::desktop::menu_object_path;

// A second connection to the same session bus, as a panel would have.
inline GObjectPtr<GDBusConnection> connect_peer() {
  // A fresh connection made from the session bus address gets a unique bus name of its own, apart
  // from the process's shared session connection.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return GObjectPtr<GDBusConnection>(bus);
}

// Owns the reply value and unrefs it when destroyed; copying is deleted so two Replies can never
// unref the same value. error stays empty on success.
struct Reply {
  GVariant* value = nullptr;  // owned
  std::string error;
  Reply() = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    if (value != nullptr) g_variant_unref(value);
  }
};

// Calls asynchronously and runs the main loop meanwhile, since the item answers on this very thread.
inline void call(GDBusConnection* bus, const std::string& destination, const char* path, const char* interface,
                 const char* method, GVariant* parameters, Reply& reply) {
  // The callback reaches the reply and the done flag through pending, which lives on this frame;
  // pump_until below spins until done is set.
  bool done = false;
  struct Pending {
    Reply* reply;
    bool* done;
  } pending{&reply, &done};
  // The 5000 ms call timeout is shorter than pump_until's ten seconds, so a missing answer ends as
  // an error reply rather than a failed pump.
  g_dbus_connection_call(
      bus, destination.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* waiting = static_cast<Pending*>(data);
        GError* error = nullptr;
        // On failure the finish call returns null and fills error; the error is wrapped so it gets
        // freed, and its text is kept for the test to compare.
        waiting->reply->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        ErrorPtr owned(error);
        if (owned) waiting->reply->error = error_text(owned.get());
        *waiting->done = true;
      },
      &pending);
  // ASSERT inside a void helper returns only from call, so the test carries on with the reply left
  // empty.
  ASSERT_TRUE(pump_until([&] { return done; }));
}

// A StatusNotifierWatcher of our own: records the services that register.
class TestWatcher {
 public:
  // Builds introspection data for the single RegisterStatusNotifierItem(s) method and exports its
  // first interface at /StatusNotifierWatcher. The name is then requested on the peer connection
  // without waiting for it to be granted.
  TestWatcher() : bus_(connect_peer()) {
    static const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
      </interface></node>)";
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    // The handler reaches this TestWatcher through the user data, copies the borrowed service
    // string into registered, and answers with an empty reply.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          const gchar* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          static_cast<TestWatcher*>(self)->registered.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), "/StatusNotifierWatcher", node_->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(bus_.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          nullptr, nullptr, nullptr, nullptr);
  }
  TestWatcher(const TestWatcher&) = delete;
  TestWatcher& operator=(const TestWatcher&) = delete;
  // Teardown runs in reverse: the name is released and the object unregistered before the
  // introspection data is freed and the connection closed.
  ~TestWatcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_.get(), registration_);
    g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
  }

  GDBusConnection* bus() const { return bus_.get(); }
  // Filled from the main loop, so tests read it only after pumping.
  std::vector<std::string> registered;

 private:
  GObjectPtr<GDBusConnection> bus_;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
};

struct MenuEntry {
  gint32 id;
  std::string label;
};

// Reads one property of the item; the reply then holds the bare value.
inline GVariant* property(GDBusConnection* bus, const std::string& service, const char* name, Reply& reply) {
  call(bus, service, item_object_path, "org.freedesktop.DBus.Properties", "Get",
       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), reply);
  EXPECT_EQ(reply.error, "") << name;
  // A failed call leaves no value, and null is returned.
  if (reply.value == nullptr) return nullptr;
  GVariant* inner = nullptr;
  // Unwraps the (v) reply in place: the outer tuple is unreffed and reply.value takes ownership of
  // the inner value, so Reply's destructor frees the right thing.
  g_variant_get(reply.value, "(v)", &inner);
  g_variant_unref(reply.value);
  reply.value = inner;
  return inner;
}

// The item's menu entries, once its menu is exported.
inline std::vector<MenuEntry> menu_layout(GDBusConnection* bus, const std::string& service) {
  std::vector<MenuEntry> entries;
  // The menu is exported once the server has its own bus handle; ask until it answers.
  EXPECT_TRUE(pump_until([&] {
    Reply reply;
    const gchar* none[] = {nullptr};
    call(bus, service, menu_object_path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, none),
         reply);
    if (reply.value == nullptr) return false;
    guint revision = 0;
    GVariant* layout = nullptr;
    // The layout is (revision, (id, properties, children)); child 2 of the root holds the
    // top-level entries, each boxed in a variant.
    g_variant_get(reply.value, "(u@(ia{sv}av))", &revision, &layout);
    GVariant* children = g_variant_get_child_value(layout, 2);
    entries.clear();
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* properties = nullptr;
      g_variant_get_child(child, 0, "i", &id);
      properties = g_variant_get_child_value(child, 1);
      // An entry with no label property keeps the empty label.
      const gchar* label = "";
      g_variant_lookup(properties, "label", "&s", &label);
      entries.push_back({id, label});
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    // An empty root counts as no answer yet, so pumping continues.
    return !entries.empty();
  }));
  return entries;
}

// Clicks a menu entry as a panel does.
inline void click_menu(GDBusConnection* bus, const std::string& service, gint32 id, Reply& reply) {
  // Event arguments: the entry id, the event name, an int32 0 as data, and timestamp 0.
  call(bus, service, menu_object_path, "com.canonical.dbusmenu", "Event",
       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), reply);
}

}  // namespace quarn::testing
