#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <gio/gio.h>

#include "shell/desktop/glib_handles.h"

namespace quarn::shell::desktop {

// One running copy per user: the first start owns a well-known name on the session bus and an exclusive lock
// on a file in the data folder, both until the process ends. A later start on the same bus asks the owner to
// show itself (org.freedesktop.Application.Activate) and ends; without a bus the lock alone decides.
class SingleInstance {
 public:
  struct Names {
    std::string bus_name;     // "com.example.app"
    std::string object_path;  // where Activate is served, "/com/example/app"
  };

  // This process is the one instance: activations arrive through on_activate.
  struct First {
    std::unique_ptr<SingleInstance> instance;
  };
  // Another instance runs and was asked to show itself.
  struct HandedOver {};
  // Another instance holds the lock (on another bus, or with no bus at all), or could not be asked: why.
  struct Refused {
    std::string reason;
  };
  using Outcome = std::variant<First, HandedOver, Refused>;

  // Asks the bus first, so a start that hands over touches no file. The lock file is created when missing.
  static Outcome claim(const Names& names, const std::filesystem::path& lock_file);

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  // Called on the default main context for each later start; activations before a handler is set are
  // dropped (the window shows itself when it is created).
  void on_activate(std::function<void()> handler) { handler_ = std::move(handler); }

  // Gives up the name and the lock now, as before the program replaces itself.
  void release();

 private:
  SingleInstance() = default;
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                             GDBusMethodInvocation* invocation, gpointer self);

  GObjectPtr<GDBusConnection> bus_;
  std::string bus_name_;
  guint registration_ = 0;
  bool owns_name_ = false;
  int lock_fd_ = -1;
  std::function<void()> handler_;
};

}  // namespace quarn::shell::desktop
