/*
 * Decides at start whether this process is the only running copy for the user, first through a
 * well-known name on the session bus and then through an exclusive flock on a file. claim
 * registers the Activate object before it requests the name. A later start that loses the name can
 * then call Activate on the owner and report HandedOver. Otherwise claim takes the file lock and
 * returns First, which holds the bus, the registration, the name flag and the descriptor. release
 * undoes these in the order name, object, lock, and the destructor calls it again, so it must be
 * safe to run twice.
 */
#include "shell/desktop/single_instance.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

namespace quarn::shell::desktop {
namespace {

constexpr const char* application_interface = "org.freedesktop.Application";
constexpr const char* application_xml = R"xml(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg name="platform_data" type="a{sv}" direction="in"/></method>
  </interface>
</node>)xml";
// The bus's answers to RequestName (DO_NOT_QUEUE = 4).
constexpr guint32 do_not_queue = 4;
// RequestName answers 1 when the name is now ours and 4 when this connection already had it. Any
// other answer means another connection holds the name.
constexpr guint32 primary_owner = 1;
constexpr guint32 already_owner = 4;
// A running instance that is still starting answers once its event loop runs.
constexpr gint activate_timeout_ms = 25000;

// Parses the XML once into a static node that is never freed, and returns its Activate interface
// for the registration.
GDBusInterfaceInfo* application_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(application_xml, nullptr);
  return g_dbus_node_info_lookup_interface(node, application_interface);
}

// Activate takes one a{sv} argument, and call parameters must be a tuple, so an empty dictionary
// is wrapped in one.
GVariant* empty_platform_data() {
  return g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
}

}  // namespace

SingleInstance::Outcome SingleInstance::claim(const Names& names, const std::filesystem::path& lock_file) {
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  GError* raw_error = nullptr;
  instance->bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  ErrorPtr(raw_error).reset();  // no bus: the lock alone decides
  instance->bus_name_ = names.bus_name;
  if (GDBusConnection* bus = instance->bus_.get()) {
    // Served before the name is ours, so a start that finds the name can always be answered.
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    // The instance pointer becomes on_method_call's user data, so the object must outlive the
    // registration; release unregisters it.
    instance->registration_ = g_dbus_connection_register_object(bus, names.object_path.c_str(), application_info(),
                                                                &vtable, instance.get(), nullptr, nullptr);
    raw_error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", names.bus_name.c_str(), do_not_queue),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error);
    ErrorPtr error(raw_error);
    // Without a reply the state of the name is unknown, so claim refuses rather than falling back
    // to the lock.
    if (reply == nullptr) {
      return Refused{fmt::format("cannot ask the session bus for {}: {}", names.bus_name, error_text(error.get()))};
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // Any other answer means another owner exists: ask it to show itself, and hand over only if it
    // replies.
    if (answer != primary_owner && answer != already_owner) {
      raw_error = nullptr;
      GVariant* activated = g_dbus_connection_call_sync(
          bus, names.bus_name.c_str(), names.object_path.c_str(), application_interface, "Activate",
          empty_platform_data(), nullptr, G_DBUS_CALL_FLAGS_NONE, activate_timeout_ms, nullptr, &raw_error);
      ErrorPtr activate_error(raw_error);
      if (activated == nullptr) {
        return Refused{fmt::format("another instance owns {} and did not answer: {}", names.bus_name,
                                   error_text(activate_error.get()))};
      }
      g_variant_unref(activated);
      return HandedOver{};
    }
    // Set only once the name is ours, so release gives up only a name this process holds.
    instance->owns_name_ = true;
  }
  // The lock lives with this descriptor; O_CLOEXEC closes it across exec, so a replacing program
  // does not inherit it.
  instance->lock_fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A folder that cannot hold the lock cannot hold notes either; the commands report that.
  if (instance->lock_fd_ >= 0 && ::flock(instance->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // errno is read at once, before later calls can change it; with LOCK_NB a held lock fails with
    // EWOULDBLOCK instead of waiting.
    const int cause = errno;
    return Refused{fmt::format("another instance is running on the data folder: it holds {} ({})", lock_file.string(),
                               std::strerror(cause))};
  }
  return First{std::move(instance)};
}

// Each step clears its own marker, so a second call, such as the destructor after an explicit
// release, does nothing.
void SingleInstance::release() {
  if (owns_name_) {
    // The answer to ReleaseName is ignored, and owns_name_ is cleared even when the call fails.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    owns_name_ = false;
  }
  if (registration_ != 0) {
    g_dbus_connection_unregister_object(bus_.get(), registration_);
    registration_ = 0;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // the lock goes with the descriptor
    lock_fd_ = -1;
  }
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                    GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
  // Every call gets an empty reply at once, before the handler runs, so the caller's synchronous
  // Activate returns whatever the handler does. When handler_ is empty the activation is dropped.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  auto* instance = static_cast<SingleInstance*>(self);
  if (std::strcmp(method, "Activate") == 0 && instance->handler_) instance->handler_();
}

}  // namespace quarn::shell::desktop
